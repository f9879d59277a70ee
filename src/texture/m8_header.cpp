/*
 * Converts the 1040-byte M8 header between file bytes and an M8Header, and locates level pixels at
 * one byte each. Reader and writer use the same offset table, and neither checks the values it
 * moves. Level sizes and offsets are signed here, so a decoded header can hold negative ones,
 * which m8LevelInsideFile rejects.
 */
#include "texture/m8_header.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace m8 {
namespace {

// Field offsets in the 1040-byte record.
constexpr int kVersion = 0, kName = 4, kWidth = 36, kHeight = 100, kOffset = 164,
              kAnimName = 228, kPalette = 260, kFlags = 1028, kContents = 1032, kValue = 1036;

}  // namespace

M8Header readM8Header(std::span<const uint8_t> bytes) {
  M8HeaderBytes raw{};
  // Input beyond 1040 bytes is ignored and missing bytes stay zero, so the reads below never leave
  // the record.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), raw.size()), raw.begin());
  const uint8_t* p = raw.data();
  M8Header h;
  h.version = getLeI32(raw, kVersion);
  std::memcpy(h.name.data(), p + kName, 32);
  for (int i = 0; i < M8_MAX_RATIOS; ++i) {
    h.width[i] = getLeI32(raw, kWidth + 4 * i);
    h.height[i] = getLeI32(raw, kHeight + 4 * i);
    h.offset[i] = getLeI32(raw, kOffset + 4 * i);
  }
  std::memcpy(h.animName.data(), p + kAnimName, 32);
  std::memcpy(h.palette.data(), p + kPalette, 768);
  h.flags = getLe32(raw, kFlags);
  h.contents = getLe32(raw, kContents);
  h.value = getLe32(raw, kValue);
  return h;
}

M8HeaderBytes writeM8Header(const M8Header& h) {
  M8HeaderBytes raw{};
  uint8_t* p = raw.data();
  putLe32(raw, kVersion, static_cast<uint32_t>(h.version));
  std::memcpy(p + kName, h.name.data(), 32);
  for (int i = 0; i < M8_MAX_RATIOS; ++i) {
    putLe32(raw, kWidth + 4 * i, static_cast<uint32_t>(h.width[i]));
    putLe32(raw, kHeight + 4 * i, static_cast<uint32_t>(h.height[i]));
    putLe32(raw, kOffset + 4 * i, static_cast<uint32_t>(h.offset[i]));
  }
  std::memcpy(p + kAnimName, h.animName.data(), 32);
  std::memcpy(p + kPalette, h.palette.data(), 768);
  putLe32(raw, kFlags, h.flags);
  putLe32(raw, kContents, h.contents);
  putLe32(raw, kValue, h.value);
  return raw;
}

// Only zero ends the count; a negative size or offset still counts as a level.
int countRatios(const M8Header& h) {
  for (int i = 0; i < M8_MAX_RATIOS; ++i) {
    if (h.width[i] == 0 || h.height[i] == 0 || h.offset[i] == 0) return i;
  }
  return M8_MAX_RATIOS;
}

// Both operands are widened before multiplying, so the product is not limited to 32 bits: offset
// 1040, width 64, row 3 give 1232.
int64_t levelRowOffset(const M8Header& h, int i, int64_t r) {
  return static_cast<int64_t>(h.offset[i]) + static_cast<int64_t>(h.width[i]) * r;
}

bool m8LevelInsideFile(const M8Header& h, int i, uint64_t fileLength) {
  if (i < 0 || i >= M8_MAX_RATIOS) return false;
  const int64_t w = h.width[i], hh = h.height[i], off = h.offset[i];
  // Rejecting negatives here makes the unsigned casts below sound; a negative offset would
  // otherwise turn into a huge number. The side limit keeps w * hh at or below 32767 * 32767.
  if (w < 1 || w > MAX_LEVEL_SIDE || hh < 1 || hh > MAX_LEVEL_SIDE || off <= 0) return false;
  return static_cast<uint64_t>(off) + static_cast<uint64_t>(w * hh) <= fileLength;
}

}  // namespace m8
