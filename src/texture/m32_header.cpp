/*
 * Converts the 968-byte M32 header between file bytes and an M32Header, and works out from its
 * level tables where pixel data lies. Reading and writing share one table of field offsets, so a
 * layout change made there reaches both directions. Neither direction judges the values: a decoded
 * header may hold any sizes and offsets, and m32LevelInsideFile is the test to pass before a
 * level's pixels are read. The functions keep no state between calls.
 */
#include "texture/m32_header.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/bytes.h"

namespace m8 {
namespace {

// The scales and the detail's placement are IEEE floats, stored as their bits.
float getF32(std::span<const uint8_t> b, size_t at) { return std::bit_cast<float>(getLe32(b, at)); }
void putF32(std::span<uint8_t> b, size_t at, float v) { putLe32(b, at, std::bit_cast<uint32_t>(v)); }

// Field offsets in the 968-byte record.
constexpr int kVersion = 0, kName = 4, kAltName = 132, kAnimName = 260, kDamageName = 388,
              kWidth = 516, kHeight = 580, kOffset = 644, kFlags = 708, kContents = 712,
              kValue = 716, kScaleX = 720, kScaleY = 724, kMipScale = 728, kDetailName = 732,
              kDetailScaleX = 860, kDetailScaleY = 864, kDetailU = 868, kDetailV = 872,
              kDetailAlpha = 876, kDetailSrcBlend = 880, kDetailDstBlend = 884, kReserved = 888;
// Checks only the end of the table. Each offset must also equal the one before plus that field's
// size, as kWidth 516 + 16 slots * 4 bytes = kHeight 580.
static_assert(kReserved + 80 == M32_HEADER_SIZE);

}  // namespace

M32Header readM32Header(std::span<const uint8_t> bytes) {
  M32HeaderBytes raw{};
  // Copying into a zeroed record first keeps every fixed-offset read below in bounds, however
  // short the input. With 700 bytes, offset slots 0 to 13 are filled (644 + 14 * 4 = 700), while
  // slots 14 and 15 and all later fields become 0.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), raw.size()), raw.begin());
  const uint8_t* p = raw.data();
  M32Header h;
  h.version = getLeI32(raw, kVersion);
  std::memcpy(h.name.data(), p + kName, M32_NAME_SIZE);
  std::memcpy(h.altName.data(), p + kAltName, M32_NAME_SIZE);
  std::memcpy(h.animName.data(), p + kAnimName, M32_NAME_SIZE);
  std::memcpy(h.damageName.data(), p + kDamageName, M32_NAME_SIZE);
  for (int i = 0; i < M32_MAX_LEVELS; ++i) {
    h.width[i] = getLe32(raw, kWidth + 4 * i);
    h.height[i] = getLe32(raw, kHeight + 4 * i);
    h.offset[i] = getLe32(raw, kOffset + 4 * i);
  }
  h.flags = getLeI32(raw, kFlags);
  h.contents = getLeI32(raw, kContents);
  h.value = getLeI32(raw, kValue);
  h.scaleX = getF32(raw, kScaleX);
  h.scaleY = getF32(raw, kScaleY);
  h.mipScale = getLeI32(raw, kMipScale);
  std::memcpy(h.detailName.data(), p + kDetailName, M32_NAME_SIZE);
  h.detailScaleX = getF32(raw, kDetailScaleX);
  h.detailScaleY = getF32(raw, kDetailScaleY);
  h.detailU = getF32(raw, kDetailU);
  h.detailV = getF32(raw, kDetailV);
  h.detailAlpha = getF32(raw, kDetailAlpha);
  h.detailSrcBlend = getLeI32(raw, kDetailSrcBlend);
  h.detailDstBlend = getLeI32(raw, kDetailDstBlend);
  // Carried through unread, so that a header read and written again keeps these bytes.
  std::memcpy(h.reserved.data(), p + kReserved, h.reserved.size());
  return h;
}

M32HeaderBytes writeM32Header(const M32Header& h) {
  M32HeaderBytes raw{};
  uint8_t* p = raw.data();
  // The cast to unsigned keeps the 32 bits, so a negative value reads back unchanged through
  // getLeI32.
  putLe32(raw, kVersion, static_cast<uint32_t>(h.version));
  std::memcpy(p + kName, h.name.data(), M32_NAME_SIZE);
  std::memcpy(p + kAltName, h.altName.data(), M32_NAME_SIZE);
  std::memcpy(p + kAnimName, h.animName.data(), M32_NAME_SIZE);
  std::memcpy(p + kDamageName, h.damageName.data(), M32_NAME_SIZE);
  for (int i = 0; i < M32_MAX_LEVELS; ++i) {
    putLe32(raw, kWidth + 4 * i, h.width[i]);
    putLe32(raw, kHeight + 4 * i, h.height[i]);
    putLe32(raw, kOffset + 4 * i, h.offset[i]);
  }
  putLe32(raw, kFlags, static_cast<uint32_t>(h.flags));
  putLe32(raw, kContents, static_cast<uint32_t>(h.contents));
  putLe32(raw, kValue, static_cast<uint32_t>(h.value));
  putF32(raw, kScaleX, h.scaleX);
  putF32(raw, kScaleY, h.scaleY);
  putLe32(raw, kMipScale, static_cast<uint32_t>(h.mipScale));
  std::memcpy(p + kDetailName, h.detailName.data(), M32_NAME_SIZE);
  putF32(raw, kDetailScaleX, h.detailScaleX);
  putF32(raw, kDetailScaleY, h.detailScaleY);
  putF32(raw, kDetailU, h.detailU);
  putF32(raw, kDetailV, h.detailV);
  putF32(raw, kDetailAlpha, h.detailAlpha);
  putLe32(raw, kDetailSrcBlend, static_cast<uint32_t>(h.detailSrcBlend));
  putLe32(raw, kDetailDstBlend, static_cast<uint32_t>(h.detailDstBlend));
  std::memcpy(p + kReserved, h.reserved.data(), h.reserved.size());
  return raw;
}

// Stops at the first gap: a filled slot after an empty one is not counted. Sizes and file bounds
// are not examined here.
int countM32Levels(const M32Header& h) {
  for (int i = 0; i < M32_MAX_LEVELS; ++i) {
    if (h.width[i] == 0 || h.height[i] == 0 || h.offset[i] == 0) return i;
  }
  return M32_MAX_LEVELS;
}

// Does not check i or r. Widening to 64 bits comes before the multiplication, so large offsets
// cannot wrap: offset 968, width 64 and row 2 give 968 + 64 * 4 * 2 = 1480.
uint64_t m32LevelRowOffset(const M32Header& h, int i, uint64_t r) {
  return uint64_t{h.offset[i]} + uint64_t{h.width[i]} * M32_BYTES_PER_PIXEL * r;
}

uint64_t m32LevelBytes(const M32Header& h, int i) {
  return uint64_t{h.width[i]} * h.height[i] * M32_BYTES_PER_PIXEL;
}

bool m32LevelInsideFile(const M32Header& h, int i, uint64_t fileLength) {
  if (i < 0 || i >= M32_MAX_LEVELS) return false;
  const uint32_t w = h.width[i], hh = h.height[i];
  // Must come before the size is computed: with unbounded 32-bit sides, width * height * 4 could
  // wrap even 64 bits and seem to fit.
  if (w < 1 || w > MAX_LEVEL_SIDE || hh < 1 || hh > MAX_LEVEL_SIDE) return false;
  if (h.offset[i] == 0) return false;
  // A level ending exactly at the end of the file still counts as inside.
  return uint64_t{h.offset[i]} + m32LevelBytes(h, i) <= fileLength;
}

}  // namespace m8
