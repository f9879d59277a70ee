#pragma once
// Windows BMP pictures of 256 colours: 8 bits per pixel, one plane, no
// compression, a colour table of blue, green, red, 0 entries, and rows
// stored bottom-up, each padded to 4 bytes. The writer writes the 40-byte
// information header; the reader also takes the longer Windows headers
// (52, 56, 108 and 124 bytes), whose first 40 bytes are the same.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/format.h"

namespace m8 {

constexpr int BMP_HEADER_SIZE = 54;     // file header and information header
constexpr int BMP_FILE_HEADER_SIZE = 14;
constexpr int BMP_INFO_SIZE = 40;
constexpr int BMP_PALETTE_OFFSET = 54;  // where the written colour table starts
constexpr int BMP_DATA_OFFSET = 1078;   // first row, after 256 colour entries

// The first 54 bytes of the file.
struct BmpHeader {
  std::array<uint8_t, 2> signature{};
  uint32_t fileSize = 0;
  uint16_t reserved1 = 0;
  uint16_t reserved2 = 0;
  uint32_t dataOffset = 0;
  uint32_t infoSize = 0;
  int32_t pixelWidth = 0;
  int32_t pixelHeight = 0;
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t xPixelsPerMetre = 0;
  int32_t yPixelsPerMetre = 0;
  uint32_t coloursUsed = 0;
  uint32_t coloursImportant = 0;
};

using BmpHeaderBytes = std::array<uint8_t, BMP_HEADER_SIZE>;

BmpHeaderBytes encodeBmpHeader(const BmpHeader& header);
BmpHeader decodeBmpHeader(std::span<const uint8_t, BMP_HEADER_SIZE> bytes);
// Bytes of one stored row: the width rounded up to a multiple of 4.
int64_t bmpRowStride(int64_t width);
// Whether an information header of this size is one of Windows' (40, 52,
// 56, 108 or 124 bytes), all of which begin with the 40 bytes read here.
bool IsWindowsBmpInfoSize(uint32_t infoSize);
// Where the colour table (or the bit masks of a 40-byte header) begins:
// right after the information header.
uint64_t bmpTableOffset(const BmpHeader& header);
// The header this program writes for a picture of that size.
BmpHeader bmpHeaderFor(int32_t width, int32_t height);

// Writes level job.ratioIndex of the M8 file as a BMP: header, colour table
// (the M8 palette, or the Quake 2 palette with the pixels remapped when
// job.paletteConvert is 2), then the rows bottom-up. Shows the palette and
// data steps and turns job.spinner per colour entry and per row.
void WriteBmp(WriteJob& job);

// Reads and checks the header; gives the width and height as stored (a
// top-down picture gives a negative height).
ReadFailure ReadBmpHeader(ByteSource& in, BmpHeader& header, PictureSize& size);
// The colour table after the information header (at offset 54 for a
// 40-byte one) in red, green, blue order. Entries the file
// does not hold (beyond coloursUsed, or where the pixel data or the end of
// the file comes first) are black.
void ReadBmpPalette(ByteSource& in, const BmpHeader& header, Palette& palette);
// Appends the rows top row first, one spinner turn per row; stops at the
// first row that is not wholly in the file.
void ReadBmpPixels(ByteSource& in, const BmpHeader& header, PictureSize size, ByteSink& out,
                   Spinner& spinner);

const PictureWriter& bmpWriter();
std::unique_ptr<PictureReader> makeBmpReader();

}  // namespace m8
