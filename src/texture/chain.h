#pragma once
// The chain of smaller ratios an M8 file holds after its full-size picture.
#include <cstdint>
#include <span>
#include <vector>

#include "texture/m8_header.h"

namespace m8 {

// Sizes of the smaller ratios: a half rounded to the nearest whole number,
// halves to the even neighbour (3 gives 2, 5 gives 2, 7 gives 4).
int32_t halveSize(int32_t size);
// Keeps the bytes at positions 0, 2, 4, ... of a row.
void halveRow(std::span<const uint8_t> row, std::vector<uint8_t>& halved);
// Fills width, height and offset of every ratio from the full-size picture;
// returns the last ratio index n.
int computeLevelChain(M8Header& header, int32_t width, int32_t height);

}  // namespace m8
