#pragma once
// The 968-byte header of a Heretic II 32-bit MipMap (M32) file: up to 16
// levels of red, green, blue, alpha pixels, rows top first.
#include <array>
#include <cstdint>
#include <span>

#include "texture/mipmap.h"

namespace m8 {

constexpr int M32_HEADER_SIZE = 968;
constexpr int M32_MAX_LEVELS = 16;
constexpr int32_t M32_VERSION = 4;
constexpr int M32_NAME_SIZE = 128;
constexpr int M32_BYTES_PER_PIXEL = 4;

using M32Name = std::array<uint8_t, M32_NAME_SIZE>;  // NUL-padded, not NUL-terminated when full

struct M32Header {
  int32_t version = 0;
  M32Name name{};
  M32Name altName{};
  M32Name animName{};    // next frame of an animation
  M32Name damageName{};
  std::array<uint32_t, M32_MAX_LEVELS> width{};
  std::array<uint32_t, M32_MAX_LEVELS> height{};
  std::array<uint32_t, M32_MAX_LEVELS> offset{};
  int32_t flags = 0;
  int32_t contents = 0;
  int32_t value = 0;
  float scaleX = 0.0f;
  float scaleY = 0.0f;
  int32_t mipScale = 0;
  M32Name detailName{};
  float detailScaleX = 0.0f;
  float detailScaleY = 0.0f;
  float detailU = 0.0f;
  float detailV = 0.0f;
  float detailAlpha = 0.0f;
  int32_t detailSrcBlend = 0;
  int32_t detailDstBlend = 0;
  std::array<uint8_t, 80> reserved{};
};

using M32HeaderBytes = std::array<uint8_t, M32_HEADER_SIZE>;

// Decodes the header from the first bytes of a file; bytes past the end of
// a short file read as zero.
M32Header readM32Header(std::span<const uint8_t> bytes);
// Encodes the record as the 968 bytes of the file.
M32HeaderBytes writeM32Header(const M32Header& header);
// Number of levels present: up to the first slot with a zero width, height or offset.
int countM32Levels(const M32Header& header);
// File offset of row r of level i.
uint64_t m32LevelRowOffset(const M32Header& header, int i, uint64_t r);
// Bytes level i takes in the file.
uint64_t m32LevelBytes(const M32Header& header, int i);
// Whether level i has a size a picture can have (each side 1 to 32767) and
// lies wholly inside a file of `fileLength` bytes.
bool m32LevelInsideFile(const M32Header& header, int i, uint64_t fileLength);

}  // namespace m8
