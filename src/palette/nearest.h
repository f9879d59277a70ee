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
  // cell is from the entry that is closest at its worst), nearest to the
  // cell first (the lower index first among equals), so that a search
  // stops at the first entry farther from the cell than the best found.
  static constexpr int kCellShift = 5;
  static constexpr int kSteps = 1 << (8 - kCellShift);  // cells along a side
  static constexpr int kCells = kSteps * kSteps * kSteps;
  struct Candidate {
    int32_t near;  // the squared distance from the cell to the entry
    int16_t red, green, blue;
    uint8_t index;
  };
  const std::vector<Candidate>& candidates(int r, int g, int b);

  std::array<std::array<int32_t, 256>, 3> channel_;  // each entry's red, green and blue
  // For each channel and each step along it: the squared distance of each
  // entry's value from the step's span, and from the span's far end.
  std::array<std::array<std::array<int32_t, 256>, kSteps>, 3> below_, most_;
  std::array<std::vector<Candidate>, kCells> cells_;
  std::array<bool, kCells> ready_{};
  // The last colours looked up, by a hash of the colour.
  static constexpr size_t kCache = 4096;
  std::array<uint32_t, kCache> cachedColour_;
  std::array<uint8_t, kCache> cachedIndex_{};
};

}  // namespace m8
