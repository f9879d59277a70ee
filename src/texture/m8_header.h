#pragma once
// The 1040-byte header of a Heretic II MipMap (M8) file.
#include <array>
#include <cstdint>
#include <span>

#include "texture/mipmap.h"

namespace m8 {

constexpr int M8_HEADER_SIZE = 1040;
constexpr int M8_MAX_RATIOS = 16;
constexpr int32_t M8_VERSION_8BIT = 2;
constexpr int32_t M8_VERSION_32BIT = 4;
constexpr int M8_NAME_SIZE = 32;  // the name and the animation name, NUL-padded, no NUL when full
struct M8Header {
  int32_t version = 0;
  std::array<uint8_t, M8_NAME_SIZE> name{};
  std::array<int32_t, M8_MAX_RATIOS> width{};
  std::array<int32_t, M8_MAX_RATIOS> height{};
  std::array<int32_t, M8_MAX_RATIOS> offset{};
  std::array<uint8_t, M8_NAME_SIZE> animName{};
  Palette palette{};
  uint32_t flags = 0;
  uint32_t contents = 0;
  uint32_t value = 0;
};

using M8HeaderBytes = std::array<uint8_t, M8_HEADER_SIZE>;

// Decodes the header from the first bytes of a file; bytes past the end of
// a short file read as zero.
M8Header readM8Header(std::span<const uint8_t> bytes);
// Encodes the record as the 1040 bytes of the file.
M8HeaderBytes writeM8Header(const M8Header& header);
// Number of levels present: up to the first slot with a zero width, height or offset.
int countRatios(const M8Header& header);
// File offset of row r of ratio index i (64-bit: header values are outside input).
int64_t levelRowOffset(const M8Header& header, int i, int64_t r);
// Whether ratio index i has a size a picture can have (each side 1 to
// 32767) and lies wholly inside a file of `fileLength` bytes.
bool m8LevelInsideFile(const M8Header& header, int i, uint64_t fileLength);

}  // namespace m8
