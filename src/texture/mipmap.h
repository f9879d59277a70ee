#pragma once
// What both kinds of MipMap, M8 and M32, share: the largest side of a level
// each kind holds, and the palette of the pictures.
#include <array>
#include <cstdint>

namespace m8 {

// The largest width or height of a level read or written here: what the
// pictures' 16-bit size fields hold.
constexpr int32_t MAX_LEVEL_SIDE = 32767;
// The largest side of a new M8 file: its sides are even, down to the
// smallest level of its chain.
constexpr int32_t M8_MAX_SIDE = 32766;
// The largest side of a new M32 file: any size of a picture.
constexpr int32_t M32_MAX_SIDE = MAX_LEVEL_SIDE;

using Palette = std::array<uint8_t, 768>;  // red, green, blue per entry

}  // namespace m8
