/*
 * Finds the nearest palette entry while measuring only a short list per colour cell. A lookup
 * tries the cache slot of its colour first, then takes the cell's list from candidates(), which
 * builds it at first use and keeps it, and stores the winner in the slot. Lists and cache hold for
 * the palette copied at construction.
 */
#include "palette/nearest.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace m8 {

NearestEntry::NearestEntry(const Palette& palette) : palette_(palette) {
  cachedColour_.fill(UINT32_MAX);  // no colour has this key
}

const std::vector<uint8_t>& NearestEntry::candidates(int r, int g, int b) {
  const int cr = r >> kCellShift, cg = g >> kCellShift, cb = b >> kCellShift;
  // Three bits per channel make the cell number: (200, 40, 10) lies in cell 6, 1, 0, which is 6 *
  // 64 + 1 * 8 + 0 = 392.
  const int cell = (cr << (2 * (8 - kCellShift))) | (cg << (8 - kCellShift)) | cb;
  std::vector<uint8_t>& list = cells_[cell];
  if (ready_[cell]) return list;
  const int lows[3] = {cr << kCellShift, cg << kCellShift, cb << kCellShift};
  const int side = (1 << kCellShift) - 1;
  std::array<int, 256> nearest{};
  int bound = INT_MAX;
  for (int k = 0; k < 256; ++k) {
    int near = 0, far = 0;
    for (int c = 0; c < 3; ++c) {
      const int v = palette_[3 * k + c], lo = lows[c], hi = lows[c] + side;
      const int below = v < lo ? lo - v : (v > hi ? v - hi : 0);
      const int most = std::max(std::abs(v - lo), std::abs(v - hi));
      near += below * below;
      far += most * most;
    }
    nearest[k] = near;
    bound = std::min(bound, far);
  }
  for (int k = 0; k < 256; ++k) {
    // Some entry is within the bound for every colour of the cell, so an entry farther away than
    // that cannot win. Equality stays in to keep ties, and the list is never empty because the
    // entry that set the bound passes it.
    if (nearest[k] <= bound) list.push_back(static_cast<uint8_t>(k));
  }
  ready_[cell] = true;
  return list;
}

uint8_t NearestEntry::operator()(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t colour = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  // The product wraps to 32 bits and its top 12 pick the slot. Colours sharing a slot overwrite
  // each other, hence the comparison of the whole colour.
  const size_t slot = (colour * 2654435761u) >> 20 & (kCache - 1);
  if (cachedColour_[slot] == colour) return cachedIndex_[slot];
  int best = INT_MAX;
  uint8_t bestIndex = 0;
  for (uint8_t k : candidates(r, g, b)) {  // in index order: a tie keeps the lower
    const int dr = palette_[3 * k] - r, dg = palette_[3 * k + 1] - g, db = palette_[3 * k + 2] - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      bestIndex = k;
    }
  }
  cachedColour_[slot] = colour;
  cachedIndex_[slot] = bestIndex;
  return bestIndex;
}

}  // namespace m8
