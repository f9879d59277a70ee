/*
 * Finds the nearest palette entry without measuring all 256 for each colour. The constructor
 * tabulates squared distances from each channel value to spans of 32 values. A lookup tries the
 * colour cache, then searches its cell's short list, built from those tables on first use. Lookups
 * change both, so one object must not serve two threads at once.
 */
#include "palette/nearest.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace m8 {

NearestEntry::NearestEntry(const Palette& palette) {
  cachedColour_.fill(UINT32_MAX);  // no colour has this key
  const int side = (1 << kCellShift) - 1;
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 256; ++k) channel_[c][k] = palette[3 * k + c];
    for (int step = 0; step < kSteps; ++step) {
      const int lo = step << kCellShift, hi = lo + side;
      for (int k = 0; k < 256; ++k) {
        const int v = channel_[c][k];
        // Step 1 spans 32 to 63: a value of 20 gives below 12 and most 43, stored as 144 and 1849.
        const int below = v < lo ? lo - v : (v > hi ? v - hi : 0);
        const int most = std::max(std::abs(v - lo), std::abs(v - hi));
        below_[c][step][k] = below * below;
        most_[c][step][k] = most * most;
      }
    }
  }
}

const std::vector<NearestEntry::Candidate>& NearestEntry::candidates(int r, int g, int b) {
  const int cr = r >> kCellShift, cg = g >> kCellShift, cb = b >> kCellShift;
  const int cell = (cr * kSteps + cg) * kSteps + cb;
  std::vector<Candidate>& list = cells_[cell];
  if (ready_[cell]) return list;
  const auto &nr = below_[0][cr], &ng = below_[1][cg], &nb = below_[2][cb];
  const auto &fr = most_[0][cr], &fg = most_[1][cg], &fb = most_[2][cb];
  std::array<int32_t, 256> nearest{};
  int32_t bound = INT32_MAX;
  for (int k = 0; k < 256; ++k) {
    nearest[k] = nr[k] + ng[k] + nb[k];
    bound = std::min(bound, fr[k] + fg[k] + fb[k]);
  }
  for (int k = 0; k < 256; ++k) {
    // An entry above the bound loses everywhere in the cell to the one that set it; an equal one
    // can still tie.
    if (nearest[k] <= bound) {
      list.push_back({nearest[k], static_cast<int16_t>(channel_[0][k]), static_cast<int16_t>(channel_[1][k]),
                      static_cast<int16_t>(channel_[2][k]), static_cast<uint8_t>(k)});
    }
  }
  std::sort(list.begin(), list.end(),
            [](const Candidate& a, const Candidate& b) { return a.near != b.near ? a.near < b.near : a.index < b.index; });
  ready_[cell] = true;
  return list;
}

uint8_t NearestEntry::operator()(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t colour = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  // The product's top 12 bits pick the slot; colours sharing one merely overwrite each other, as
  // the whole colour is compared.
  const size_t slot = (colour * 2654435761u) >> 20 & (kCache - 1);
  if (cachedColour_[slot] == colour) return cachedIndex_[slot];
  int32_t best = INT32_MAX, bestIndex = 0;
  for (const Candidate& c : candidates(r, g, b)) {
    // No entry farther from the cell than the best found can be nearer
    // than it, or tie with it.
    if (c.near > best) break;
    const int32_t dr = c.red - r, dg = c.green - g, db = c.blue - b;
    const int32_t d = dr * dr + dg * dg + db * db;
    // Candidates come in order of distance from the cell, not index, so ties must compare indexes.
    if (d < best || (d == best && c.index < bestIndex)) {
      best = d;
      bestIndex = c.index;
    }
  }
  cachedColour_[slot] = colour;
  cachedIndex_[slot] = static_cast<uint8_t>(bestIndex);
  return static_cast<uint8_t>(bestIndex);
}

}  // namespace m8
