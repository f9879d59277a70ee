#pragma once
// The palette entry nearest to a colour: the smallest sum of squared
// differences of red, green and blue, the lower index on a tie.
#include <array>
#include <cstdint>
#include <vector>

#include "texture/m8_header.h"

namespace m8 {

class NearestEntry {
 public:
  explicit NearestEntry(const Palette& palette);
  uint8_t operator()(uint8_t r, uint8_t g, uint8_t b);

 private:
  // The colour cube in 8 x 8 x 8 cells. For each cell, once a colour in it
  // is looked up: the entries that can be nearest to some colour of the
  // cell (those no farther from the cell than the farthest point of the
  // cell is from the entry that is closest at its worst), in index order.
  static constexpr int kCellShift = 5;
  static constexpr int kCells = 1 << (3 * (8 - kCellShift));
  const std::vector<uint8_t>& candidates(int r, int g, int b);

  Palette palette_;
  std::array<std::vector<uint8_t>, kCells> cells_;
  std::array<bool, kCells> ready_{};
  // The last colours looked up, by a hash of the colour.
  static constexpr size_t kCache = 4096;
  std::array<uint32_t, kCache> cachedColour_;
  std::array<uint8_t, kCache> cachedIndex_{};
};

}  // namespace m8
