#pragma once
// Portable Network Graphics pictures read for new MipMaps. For M8 files
// indexed PNGs of 1, 2, 4 or 8 bits are taken exactly as they are, and grey
// or true-colour PNGs of any depth through the shared 256-colour quantiser;
// for M32 files every kind is read as RGBA of 8 bits.
#include <memory>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/rgba.h"

namespace m8 {

// What the three reading steps of one PNG share: libpng's decoder, what
// the header said and the palette chosen.
class PngReading {
 public:
  PngReading();
  ~PngReading();
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;

  struct State;
  std::unique_ptr<State> state;
};

// Checks the signature and reads every chunk up to the pixel data.
ReadFailure ReadPngHeader(PngReading& png, ByteSource& in, PictureSize& size);
// Indexed pictures give their own palette padded with black. Other pictures
// are decoded once here and their colours quantised to at most 256.
ReadFailure ReadPngPalette(PngReading& png, ByteSource& in, Palette& palette);
// Appends the rows, top row first, one index per pixel, turning the spinner
// once per row. A row is appended only once it is wholly decoded, and the
// last one only once the end of the file has been checked, so a damaged or
// truncated file always comes out short.
void ReadPngPixels(PngReading& png, ByteSource& in, PictureSize size, ByteSink& out,
                   Spinner& spinner);
// A quantised picture's own colours go to `colours` as well while its
// pixels are read (see PictureReader::giveColours); false for an indexed one.
bool GivePngColours(PngReading& png, ByteSink& colours);
// The lines of the detailed report: how the picture was taken in.
std::vector<std::string> PngDetails(const PngReading& png);

std::unique_ptr<PictureReader> makePngReader();
// Reads every kind of PNG as RGBA of 8 bits: palette and tRNS expanded,
// grey to RGB, 16-bit channels rounded to 8 bits.
std::unique_ptr<RgbaReader> makePngRgbaReader();

}  // namespace m8
