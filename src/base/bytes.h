#pragma once
// Little-endian words, the byte order of every header the program reads and
// writes (M8, M32, PACK, BMP, TGA, PCX, WAL). `at` is the word's first byte.
#include <cstddef>
#include <cstdint>
#include <span>

namespace m8 {

inline uint16_t getLe16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

inline uint32_t getLe32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A signed 32-bit field: the same four bytes read as two's complement.
inline int32_t getLeI32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(getLe32(b, at)); }

inline void putLe16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void putLe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace m8
