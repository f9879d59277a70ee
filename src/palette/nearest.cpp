#include "palette/nearest.h"

#include <algorithm>

namespace m8 {

NearestEntry::NearestEntry(const Palette& palette) {
  for (int k = 0; k < 256; ++k) {
    sorted_[k] = {palette[3 * k], palette[3 * k + 1], palette[3 * k + 2], static_cast<uint8_t>(k)};
  }
  std::stable_sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) { return a.g < b.g; });
  size_t at = 0;
  for (int g = 0; g <= 256; ++g) {
    while (at < sorted_.size() && sorted_[at].g < g) ++at;
    firstOfGreen_[g] = static_cast<uint16_t>(at);
  }
  cachedColour_.fill(UINT32_MAX);  // no colour has this key
}

uint8_t NearestEntry::search(int r, int g, int b) const {
  int best = INT32_MAX;
  int bestIndex = 256;
  const auto consider = [&](const Entry& e) {
    const int dr = e.r - r, dg = e.g - g, db = e.b - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best || (d == best && e.index < bestIndex)) {
      best = d;
      bestIndex = e.index;
    }
  };
  // Upwards from the first entry of this green, downwards from the one before.
  int up = firstOfGreen_[g], down = up - 1;
  while (up < 256 || down >= 0) {
    if (up < 256) {
      const int dg = sorted_[up].g - g;
      if (dg * dg > best) {
        up = 256;
      } else {
        consider(sorted_[up++]);
      }
    }
    if (down >= 0) {
      const int dg = g - sorted_[down].g;
      if (dg * dg > best) {
        down = -1;
      } else {
        consider(sorted_[down--]);
      }
    }
  }
  return static_cast<uint8_t>(bestIndex);
}

uint8_t NearestEntry::operator()(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t colour = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  const size_t slot = (colour * 2654435761u) >> 20 & (kCache - 1);
  if (cachedColour_[slot] != colour) {
    cachedColour_[slot] = colour;
    cachedIndex_[slot] = search(r, g, b);
  }
  return cachedIndex_[slot];
}

}  // namespace m8
