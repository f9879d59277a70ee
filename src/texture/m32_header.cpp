/*
 * Converts between the raw M32 record and M32Header, and answers size and position questions about
 * the levels it lists. Reading and writing share one table of offsets and one set of little-endian
 * helpers, so the two directions mirror each other. Neither direction judges the values: the
 * version, sizes and offsets pass through as stored. A caller that means to touch pixel data has
 * to ask m32LevelInsideFile first, since the row and size helpers do plain arithmetic on whatever
 * the header holds.
 */
#include "texture/m32_header.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace m8 {
namespace {

// Builds the value from single bytes, so the result doesn't depend on the host's byte order or on
// p being aligned. Each byte is widened before its shift, because a byte of 0x80 or more shifted
// by 24 as an int would reach the sign bit. Bytes 04 03 02 01 give 0x01020304.
uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void putU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t getI32(const uint8_t* p) { return static_cast<int32_t>(getU32(p)); }
void putI32(uint8_t* p, int32_t v) { putU32(p, static_cast<uint32_t>(v)); }
float getF32(const uint8_t* p) { return std::bit_cast<float>(getU32(p)); }
void putF32(uint8_t* p, float v) { putU32(p, std::bit_cast<uint32_t>(v)); }

// Field offsets in the 968-byte record.
constexpr int kVersion = 0, kName = 4, kAltName = 132, kAnimName = 260, kDamageName = 388,
              kWidth = 516, kHeight = 580, kOffset = 644, kFlags = 708, kContents = 712,
              kValue = 716, kScaleX = 720, kScaleY = 724, kMipScale = 728, kDetailName = 732,
              kDetailScaleX = 860, kDetailScaleY = 864, kDetailU = 868, kDetailV = 872,
              kDetailAlpha = 876, kDetailSrcBlend = 880, kDetailDstBlend = 884, kReserved = 888;
// Ties the end of the last field to the record size. It catches a wrong final offset, but not two
// swapped offsets in the middle.
static_assert(kReserved + 80 == M32_HEADER_SIZE);

}  // namespace

M32Header readM32Header(std::span<const uint8_t> bytes) {
  // Working on a zeroed full-size copy lets every fixed-offset read below stay in bounds, however
  // few bytes came in. Input beyond 968 bytes is ignored.
  M32HeaderBytes raw{};
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), raw.size()), raw.begin());
  const uint8_t* p = raw.data();
  M32Header h;
  h.version = getI32(p + kVersion);
  std::memcpy(h.name.data(), p + kName, M32_NAME_SIZE);
  std::memcpy(h.altName.data(), p + kAltName, M32_NAME_SIZE);
  std::memcpy(h.animName.data(), p + kAnimName, M32_NAME_SIZE);
  std::memcpy(h.damageName.data(), p + kDamageName, M32_NAME_SIZE);
  for (int i = 0; i < M32_MAX_LEVELS; ++i) {
    h.width[i] = getU32(p + kWidth + 4 * i);
    h.height[i] = getU32(p + kHeight + 4 * i);
    h.offset[i] = getU32(p + kOffset + 4 * i);
  }
  h.flags = getI32(p + kFlags);
  h.contents = getI32(p + kContents);
  h.value = getI32(p + kValue);
  h.scaleX = getF32(p + kScaleX);
  h.scaleY = getF32(p + kScaleY);
  h.mipScale = getI32(p + kMipScale);
  std::memcpy(h.detailName.data(), p + kDetailName, M32_NAME_SIZE);
  h.detailScaleX = getF32(p + kDetailScaleX);
  h.detailScaleY = getF32(p + kDetailScaleY);
  h.detailU = getF32(p + kDetailU);
  h.detailV = getF32(p + kDetailV);
  h.detailAlpha = getF32(p + kDetailAlpha);
  h.detailSrcBlend = getI32(p + kDetailSrcBlend);
  h.detailDstBlend = getI32(p + kDetailDstBlend);
  std::memcpy(h.reserved.data(), p + kReserved, h.reserved.size());
  return h;
}

M32HeaderBytes writeM32Header(const M32Header& h) {
  M32HeaderBytes raw{};
  uint8_t* p = raw.data();
  putI32(p + kVersion, h.version);
  std::memcpy(p + kName, h.name.data(), M32_NAME_SIZE);
  std::memcpy(p + kAltName, h.altName.data(), M32_NAME_SIZE);
  std::memcpy(p + kAnimName, h.animName.data(), M32_NAME_SIZE);
  std::memcpy(p + kDamageName, h.damageName.data(), M32_NAME_SIZE);
  for (int i = 0; i < M32_MAX_LEVELS; ++i) {
    putU32(p + kWidth + 4 * i, h.width[i]);
    putU32(p + kHeight + 4 * i, h.height[i]);
    putU32(p + kOffset + 4 * i, h.offset[i]);
  }
  putI32(p + kFlags, h.flags);
  putI32(p + kContents, h.contents);
  putI32(p + kValue, h.value);
  putF32(p + kScaleX, h.scaleX);
  putF32(p + kScaleY, h.scaleY);
  putI32(p + kMipScale, h.mipScale);
  std::memcpy(p + kDetailName, h.detailName.data(), M32_NAME_SIZE);
  putF32(p + kDetailScaleX, h.detailScaleX);
  putF32(p + kDetailScaleY, h.detailScaleY);
  putF32(p + kDetailU, h.detailU);
  putF32(p + kDetailV, h.detailV);
  putF32(p + kDetailAlpha, h.detailAlpha);
  putI32(p + kDetailSrcBlend, h.detailSrcBlend);
  putI32(p + kDetailDstBlend, h.detailDstBlend);
  std::memcpy(p + kReserved, h.reserved.data(), h.reserved.size());
  return raw;
}

int countM32Levels(const M32Header& h) {
  for (int i = 0; i < M32_MAX_LEVELS; ++i) {
    if (h.width[i] == 0 || h.height[i] == 0 || h.offset[i] == 0) return i;
  }
  return M32_MAX_LEVELS;
}

uint64_t m32LevelRowOffset(const M32Header& h, int i, uint64_t r) {
  // Widening the first factor makes the whole product 64-bit. Width 3, offset 968 and row 1 give
  // 968 + 3 * 4 * 1 = 980. Neither i nor r is checked here.
  return uint64_t{h.offset[i]} + uint64_t{h.width[i]} * M32_BYTES_PER_PIXEL * r;
}

uint64_t m32LevelBytes(const M32Header& h, int i) {
  return uint64_t{h.width[i]} * h.height[i] * M32_BYTES_PER_PIXEL;
}

bool m32LevelInsideFile(const M32Header& h, int i, uint64_t fileLength) {
  if (i < 0 || i >= M32_MAX_LEVELS) return false;
  const uint32_t w = h.width[i], hh = h.height[i];
  // These limits come before the size is computed: with sides up to 32767 the level takes at most
  // 4294705156 bytes, so the 64-bit sum below can't wrap.
  if (w < 1 || w > MAX_LEVEL_SIDE || hh < 1 || hh > MAX_LEVEL_SIDE) return false;
  if (h.offset[i] == 0) return false;
  return uint64_t{h.offset[i]} + m32LevelBytes(h, i) <= fileLength;
}

}  // namespace m8
