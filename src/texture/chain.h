#pragma once
// The chain of smaller ratios an M8 file holds after its full-size picture.
#include <cstdint>
#include <span>
#include <vector>

#include "texture/m8_header.h"

namespace m8 {

// The side of the next smaller ratio: half the side rounded down, never
// below 1. A chain of such sides ends at 1 x 1, the chain OpenGL draws.
int32_t halfSide(int32_t side);
// Keeps the bytes at positions 0, 2, 4, ... of a row, `width` of them (a
// row of 1 keeps its one byte).
void halveRow(std::span<const uint8_t> row, size_t width, std::vector<uint8_t>& halved);
// Fills width, height and offset of every ratio from the full-size picture,
// down to the first ratio of 1 x 1; returns the last ratio index n (at most
// 15 for sides up to 32767).
int computeLevelChain(M8Header& header, int32_t width, int32_t height);

}  // namespace m8
