#pragma once
// libimagequant, as the quantiser calls it. Where its threads are OpenMP's
// (Debian's build), the library is loaded when a picture is first
// quantised, so that a run that quantises nothing loads neither it nor
// OpenMP. OpenMP's setting for idle threads (they sleep) is made when the
// program starts (platform/library.h): OpenMP reads it once, when it loads,
// and its threads otherwise spin on every processor while they wait.
#if M8TOOL_HAVE_IMAGEQUANT
#include <libimagequant.h>

#include <string>

namespace m8::iq {

// Whether the library is there; *reason says why not.
bool available(std::string* reason);

liq_attr* attr_create();
void attr_destroy(liq_attr* attr);
liq_error set_max_colors(liq_attr* attr, int colors);
liq_histogram* histogram_create(const liq_attr* attr);
void histogram_destroy(liq_histogram* histogram);
liq_error histogram_add_image(liq_histogram* histogram, const liq_attr* attr, liq_image* image);
liq_error histogram_quantize(liq_histogram* histogram, liq_attr* attr, liq_result** result);
liq_image* image_create_rgba_rows(const liq_attr* attr, void* const rows[], int width, int height, double gamma);
void image_destroy(liq_image* image);
void result_destroy(liq_result* result);
liq_error set_dithering_level(liq_result* result, float level);
const liq_palette* get_palette(liq_result* result);
liq_error write_remapped_image_rows(liq_result* result, liq_image* image, unsigned char** rows);

// The quantising of pictures on the calling thread uses that thread alone
// (OpenMP's thread count of the thread). A setting only: where the library
// is loaded on first use, it is told when this thread first quantises.
void useThisThreadOnly();

}  // namespace m8::iq
#endif
