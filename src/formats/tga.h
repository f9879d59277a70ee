#pragma once
// Truevision Targa pictures of the colour-mapped kind (image type 1): no
// image identification field, a colour map of 256 blue, green, red entries,
// 8 bits per pixel, rows of the width without padding.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/format.h"

namespace m8 {

constexpr int TGA_HEADER_SIZE = 18;
constexpr int TGA_PALETTE_OFFSET = 18;
constexpr int TGA_DATA_OFFSET = 786;  // after 256 entries of 3 bytes

// Image descriptor bits: rows stored top row first; pixels stored right to left.
constexpr uint8_t TGA_ORIGIN_TOP = 0x20;
constexpr uint8_t TGA_ORIGIN_RIGHT = 0x10;

// The first 18 bytes of the file.
struct TgaHeader {
  uint8_t idLength = 0;
  uint8_t colourMapType = 0;
  uint8_t imageType = 0;
  uint16_t colourMapFirst = 0;
  uint16_t colourMapLength = 0;
  uint8_t colourMapBits = 0;
  int16_t xOrigin = 0;
  int16_t yOrigin = 0;
  int16_t width = 0;
  int16_t height = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t descriptor = 0;
};

using TgaHeaderBytes = std::array<uint8_t, TGA_HEADER_SIZE>;

TgaHeaderBytes encodeTgaHeader(const TgaHeader& header);
TgaHeader decodeTgaHeader(std::span<const uint8_t, TGA_HEADER_SIZE> bytes);
// The header this program writes: rows stored bottom row first.
TgaHeader tgaHeaderFor(int32_t width, int32_t height);

// Writes level job.ratioIndex of the M8 file as a TGA: header, colour map
// (the M8 palette, or the Quake 2 palette with the pixels remapped when
// job.paletteConvert is 2), then the rows bottom-up. Shows the palette and
// data steps and turns job.spinner per colour entry and per row.
void WriteTga(WriteJob& job);

// Reads and checks the header; gives the width and height.
ReadFailure ReadTgaHeader(ByteSource& in, TgaHeader& header, PictureSize& size);
// The colour map at offset 18 in red, green, blue order (black past the end
// of the file).
void ReadTgaPalette(ByteSource& in, Palette& palette);
// Appends the rows top row first, whichever corner the file starts from,
// one spinner turn per row; stops at the first row that is not wholly in
// the file.
void ReadTgaPixels(ByteSource& in, const TgaHeader& header, PictureSize size, ByteSink& out,
                   Spinner& spinner);

const PictureWriter& tgaWriter();
std::unique_ptr<PictureReader> makeTgaReader();

}  // namespace m8
