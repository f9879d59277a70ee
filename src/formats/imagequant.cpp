/*
 * Passes the quantiser's calls on to libimagequant, in one of two ways chosen when the program is
 * built. With M8TOOL_LOAD_IMAGEQUANT the library is opened at run time, its functions are looked
 * up by name once, and each wrapper calls through the stored pointer. Otherwise the wrappers call
 * the linked functions directly. Callers see the same functions either way, and begin with
 * attr_create, whose nullptr means that the library cannot be used. A thread may also ask for its
 * OpenMP work to run on one thread.
 */
#include "formats/imagequant.h"

#if M8TOOL_HAVE_IMAGEQUANT

#if M8TOOL_LOAD_IMAGEQUANT
#include "platform/library.h"
#elif M8TOOL_HAVE_OPENMP
#include <omp.h>
#endif

#include <string>

namespace m8::iq {

#if M8TOOL_LOAD_IMAGEQUANT

namespace {

// The library's functions, loaded once for the whole process.
struct Library {
  std::string failure;
  // decltype takes the type from the library's header without using the function itself, so the
  // pointers match the declared signatures and the program needs no link to the library.
  decltype(&liq_attr_create) attr_create = nullptr;
  decltype(&liq_attr_destroy) attr_destroy = nullptr;
  decltype(&liq_set_max_colors) set_max_colors = nullptr;
  decltype(&liq_histogram_create) histogram_create = nullptr;
  decltype(&liq_histogram_destroy) histogram_destroy = nullptr;
  decltype(&liq_histogram_add_image) histogram_add_image = nullptr;
  decltype(&liq_histogram_quantize) histogram_quantize = nullptr;
  decltype(&liq_image_create_rgba_rows) image_create_rgba_rows = nullptr;
  decltype(&liq_image_destroy) image_destroy = nullptr;
  decltype(&liq_result_destroy) result_destroy = nullptr;
  decltype(&liq_set_dithering_level) set_dithering_level = nullptr;
  decltype(&liq_get_palette) get_palette = nullptr;
  decltype(&liq_write_remapped_image_rows) write_remapped_image_rows = nullptr;
  // May stay nullptr even when the library is loaded; callers must test it.
  void (*omp_set_num_threads)(int) = nullptr;
};

template <class F>
bool bind(void* library, const char* name, F& f) {
  // The cast cannot check the signature: F has to be the true type of the function called name.
  f = reinterpret_cast<F>(librarySymbol(library, name));
  return f != nullptr;
}

// OpenMP's setting for its idle threads was made when the program started
// (setLibraryDefaults), before any thread could read the environment.
Library load() {
  Library lib;
  void* library = openLibrary("libimagequant.so.0", &lib.failure);
  if (!library) return lib;
  // The chain stops at the first name not found, leaving the later pointers null.
  const bool all = bind(library, "liq_attr_create", lib.attr_create) &&
                   bind(library, "liq_attr_destroy", lib.attr_destroy) &&
                   bind(library, "liq_set_max_colors", lib.set_max_colors) &&
                   bind(library, "liq_histogram_create", lib.histogram_create) &&
                   bind(library, "liq_histogram_destroy", lib.histogram_destroy) &&
                   bind(library, "liq_histogram_add_image", lib.histogram_add_image) &&
                   bind(library, "liq_histogram_quantize", lib.histogram_quantize) &&
                   bind(library, "liq_image_create_rgba_rows", lib.image_create_rgba_rows) &&
                   bind(library, "liq_image_destroy", lib.image_destroy) &&
                   bind(library, "liq_result_destroy", lib.result_destroy) &&
                   bind(library, "liq_set_dithering_level", lib.set_dithering_level) &&
                   bind(library, "liq_get_palette", lib.get_palette) &&
                   bind(library, "liq_write_remapped_image_rows", lib.write_remapped_image_rows);
  if (!all) {
    // Clears the pointers already found. attr_create is looked up first and would otherwise be
    // set, and available() judges by it alone, so a half-filled table would pass as usable.
    lib = Library{};
    lib.failure = "libimagequant.so.0 lacks a function m8tool needs";
    return lib;
  }
  // The result is ignored on purpose: without this function the library still works, and
  // tellThisThread skips the call.
  bind(library, "omp_set_num_threads", lib.omp_set_num_threads);  // from its OpenMP, when it has one
  return lib;
}

const Library& lib() {
  // The language makes this initialisation run once, even when several threads arrive together;
  // the others wait for it. A failed load is kept too and is not tried again.
  static const Library library = load();
  return library;
}

// What useThisThreadOnly asked of this thread, made once the library is
// there: OpenMP keeps the thread count of each thread apart.
thread_local bool thisThreadOnly = false;
// Whether the request has been dealt with, so that later calls from the same thread return early.
thread_local bool thisThreadTold = false;

// Carries out the thread's request on its first attr_create after useThisThreadOnly. It is marked
// as done even when the library offers no omp_set_num_threads, since that cannot change while the
// program runs.
void tellThisThread() {
  if (!thisThreadOnly || thisThreadTold) return;
  if (lib().omp_set_num_threads) lib().omp_set_num_threads(1);
  thisThreadTold = true;
}

}  // namespace

// Loads the library if this is the first use. reason may be nullptr and is written only on
// failure.
bool available(std::string* reason) {
  if (lib().attr_create) return true;
  if (reason) *reason = lib().failure;
  return false;
}

// Without the library nothing is made: attr_create gives nullptr and the
// quantiser reports the failure before anything else is called. Every
// quantising begins with it: the library is loaded on its first call.
liq_attr* attr_create() {
  if (!lib().attr_create) return nullptr;
  // Comes before the library's own call, so that the thread count is set before this thread starts
  // any quantising.
  tellThisThread();
  return lib().attr_create();
}
// This wrapper and those below call their pointer without a test. They may be used only after
// attr_create has given an object, which proves that the whole table is filled.
void attr_destroy(liq_attr* a) { lib().attr_destroy(a); }
liq_error set_max_colors(liq_attr* a, int colors) { return lib().set_max_colors(a, colors); }
liq_histogram* histogram_create(const liq_attr* a) { return lib().histogram_create(a); }
void histogram_destroy(liq_histogram* h) { lib().histogram_destroy(h); }
liq_error histogram_add_image(liq_histogram* h, const liq_attr* a, liq_image* i) {
  return lib().histogram_add_image(h, a, i);
}
liq_error histogram_quantize(liq_histogram* h, liq_attr* a, liq_result** r) {
  return lib().histogram_quantize(h, a, r);
}
liq_image* image_create_rgba_rows(const liq_attr* a, void* const rows[], int width, int height, double gamma) {
  return lib().image_create_rgba_rows(a, rows, width, height, gamma);
}
void image_destroy(liq_image* i) { lib().image_destroy(i); }
void result_destroy(liq_result* r) { lib().result_destroy(r); }
liq_error set_dithering_level(liq_result* r, float level) { return lib().set_dithering_level(r, level); }
const liq_palette* get_palette(liq_result* r) { return lib().get_palette(r); }
liq_error write_remapped_image_rows(liq_result* r, liq_image* i, unsigned char** rows) {
  return lib().write_remapped_image_rows(r, i, rows);
}

// Only notes the request, so calling it does not load the library. Clearing thisThreadTold makes
// the next attr_create set the count again, even if that was done before.
void useThisThreadOnly() {
  thisThreadOnly = true;
  thisThreadTold = false;
}

#else

// The library is linked in, so it is there whenever the program runs, and no reason is ever given.
bool available(std::string*) { return true; }
liq_attr* attr_create() { return liq_attr_create(); }
void attr_destroy(liq_attr* a) { liq_attr_destroy(a); }
liq_error set_max_colors(liq_attr* a, int colors) { return liq_set_max_colors(a, colors); }
liq_histogram* histogram_create(const liq_attr* a) { return liq_histogram_create(a); }
void histogram_destroy(liq_histogram* h) { liq_histogram_destroy(h); }
liq_error histogram_add_image(liq_histogram* h, const liq_attr* a, liq_image* i) {
  return liq_histogram_add_image(h, a, i);
}
liq_error histogram_quantize(liq_histogram* h, liq_attr* a, liq_result** r) { return liq_histogram_quantize(h, a, r); }
liq_image* image_create_rgba_rows(const liq_attr* a, void* const rows[], int width, int height, double gamma) {
  return liq_image_create_rgba_rows(a, rows, width, height, gamma);
}
void image_destroy(liq_image* i) { liq_image_destroy(i); }
void result_destroy(liq_result* r) { liq_result_destroy(r); }
liq_error set_dithering_level(liq_result* r, float level) { return liq_set_dithering_level(r, level); }
const liq_palette* get_palette(liq_result* r) { return liq_get_palette(r); }
liq_error write_remapped_image_rows(liq_result* r, liq_image* i, unsigned char** rows) {
  return liq_write_remapped_image_rows(r, i, rows);
}

// Takes effect at once here, as there is no loading to wait for. Without OpenMP in the build it
// does nothing.
void useThisThreadOnly() {
#if M8TOOL_HAVE_OPENMP
  omp_set_num_threads(1);  // the calling thread's own setting
#endif
}

#endif

}  // namespace m8::iq

#endif
