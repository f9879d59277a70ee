#pragma once
// Portable Network Graphics pictures. The writer stores one M8 level as an
// 8-bit indexed PNG (colour type 3) with a 256-entry palette. The reader
// takes indexed PNGs of 1, 2, 4 or 8 bits exactly as they are, and grey or
// true-colour PNGs of any depth through a 256-colour quantiser.
#include <memory>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/rgba.h"

namespace m8 {

// Writes level job.ratioIndex of the M8 file as a PNG: signature and IHDR,
// then PLTE (the M8 palette, or the Quake 2 palette with the pixels
// remapped when job.paletteConvert is 2), then the rows top to bottom, one
// row in memory at a time. Throws IoError when the output cannot be written.
void WritePng(WriteJob& job);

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
// The lines of the detailed report: how the picture was taken in.
std::vector<std::string> PngDetails(const PngReading& png);

// Whether this build can read grey and true-colour PNGs (libimagequant).
bool PngCanQuantise();

const PictureWriter& pngWriter();
std::unique_ptr<PictureReader> makePngReader();

// Writes level job.level of an M32 file as an 8-bit RGBA PNG (colour type
// 6), exactly, one row in memory at a time.
void WritePngRgba(M32WriteJob& job);
const RgbaWriter& pngRgbaWriter();
// Reads every kind of PNG as RGBA of 8 bits: palette and tRNS expanded,
// grey to RGB, 16-bit channels rounded to 8 bits.
std::unique_ptr<RgbaReader> makePngRgbaReader();

}  // namespace m8
