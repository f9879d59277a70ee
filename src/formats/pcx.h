#pragma once
// ZSoft PCX pictures: version 5, one plane of 8 bits per pixel, run-length
// encoded rows, the 256-colour palette at the end of the file.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/format.h"

namespace m8 {

constexpr int PCX_HEADER_SIZE = 128;
constexpr uint8_t PALETTE_MARKER = 12;
// Marker byte and 768 palette bytes.
constexpr int PCX_PALETTE_BLOCK_SIZE = 769;

struct PcxHeader {
  uint8_t manufacturer = 0;
  uint8_t pcxVersion = 0;
  uint8_t encoding = 0;
  uint8_t bitsPerPixel = 0;
  int16_t xMin = 0;
  int16_t yMin = 0;
  int16_t xMax = 0;
  int16_t yMax = 0;
  int16_t hDpi = 0;
  int16_t vDpi = 0;
  std::array<uint8_t, 48> egaPalette{};
  uint8_t reserved = 0;
  uint8_t planes = 0;
  int16_t bytesPerLine = 0;
  int16_t paletteInfo = 0;
  std::array<uint8_t, 58> filler{};
};

using PcxHeaderBytes = std::array<uint8_t, PCX_HEADER_SIZE>;

PcxHeader decodePcxHeader(std::span<const uint8_t, PCX_HEADER_SIZE> bytes);
PcxHeaderBytes encodePcxHeader(const PcxHeader& header);
// The header this program writes for a picture of w x h pixels.
PcxHeader pcxHeaderFor(int32_t width, int32_t height);

// Appends the packets of one row to `packets`. A run of n equal pixels is
// stored as pairs covering n - 1 of them plus its last pixel on its own, and
// no packet crosses the end of the row.
void EncodePcxRow(std::span<const uint8_t> row, std::vector<uint8_t>& packets);

// Writes ratio job.ratioIndex of the M8 file as a PCX picture.
void WritePcx(WriteJob& job);

// Checks the header: run-length encoded, 8 bits per pixel, one plane.
ReadFailure ReadPcxHeader(ByteSource& in, PcxHeader& header, PictureSize& size);
// The palette block that ends the file.
ReadFailure ReadPcxPalette(ByteSource& in, Palette& palette);
// Decodes the rows from offset 128 and appends each completed row to `out`.
// Rows stored wider than the picture (bytesPerLine above the width) lose
// their padding. A run that passes the end of a stored row is kept whole,
// so the result grows longer than width x height. Decoding stops at the
// palette block, or where the input ends; a row cut short is not written.
void ReadPcxPixels(ByteSource& in, const PcxHeader& header, PictureSize size, ByteSink& out,
                   Spinner& spinner);

const PictureWriter& pcxWriter();
std::unique_ptr<PictureReader> makePcxReader();

}  // namespace m8
