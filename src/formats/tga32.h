#pragma once
// Truevision Targa pictures in true colour: image types 2 (uncompressed)
// and 10 (run-length encoded), 24 bits (blue, green, red) or 32 bits (blue,
// green, red, alpha) a pixel, either origin. Read for new M32 files (and
// quantised for M8 files); an M32 level is written as type 2, 32 bits,
// bottom row first like the 8-bit writer's pictures.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/rgba.h"

namespace m8 {

// What the type detection tests: colour-map type 0, image type 2 or 10,
// 24 or 32 bits a pixel (bytes 1, 2 and 16 of the header).
bool IsTrueColourTga(std::span<const uint8_t> headerBytes);

// What the reader's steps share: the header as read.
struct TrueColourTga {
  uint8_t idLength = 0;
  uint8_t colourMapType = 0;
  uint8_t imageType = 0;
  uint16_t colourMapLength = 0;
  uint8_t colourMapBits = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t descriptor = 0;

  uint64_t dataOffset() const;  // after the identification field and any colour map
  int bytesPerPixel() const { return bitsPerPixel / 8; }
  bool topFirst() const { return (descriptor & 0x20) != 0; }
  bool rightFirst() const { return (descriptor & 0x10) != 0; }
  // 32-bit pixels whose fourth byte the header declares as 8 alpha bits;
  // with no attribute bits declared it is not alpha and the picture is opaque.
  bool hasAlpha() const { return bitsPerPixel == 32 && (descriptor & 0x0F) == 8; }
  bool runLength() const { return imageType == 10; }
};

ReadFailure ReadTrueColourTgaHeader(ByteSource& in, TrueColourTga& tga, PictureSize& size);
// Appends the rows as RGBA, top row first, one spinner turn per row; stops
// at the first row that is not wholly in the file. Memory: one row, and for
// a run-length picture stored bottom row first one decoder state per row.
void ReadTrueColourTgaRows(ByteSource& in, const TrueColourTga& tga, PictureSize size, ByteSink& out,
                           Spinner* spinner);

// Writes level job.level of the M32 file as a TGA of type 2, 32 bits with
// 8 alpha bits, rows bottom-up.
void WriteTga32(M32WriteJob& job);

const RgbaWriter& tga32Writer();
std::unique_ptr<RgbaReader> makeTrueColourTgaReader();

}  // namespace m8
