#pragma once
// The palette entry nearest to a colour: the smallest sum of squared
// differences of red, green and blue, the lower index on a tie.
#include <array>
#include <cstdint>

#include "texture/m8_header.h"

namespace m8 {

class NearestEntry {
 public:
  explicit NearestEntry(const Palette& palette);
  uint8_t operator()(uint8_t r, uint8_t g, uint8_t b);

 private:
  uint8_t search(int r, int g, int b) const;

  // The entries in rising order of green (then index), and where each
  // green value begins among them: the search works outwards from the
  // colour's green and stops once green alone is farther than the best.
  struct Entry {
    int16_t r, g, b;
    uint8_t index;
  };
  std::array<Entry, 256> sorted_{};
  std::array<uint16_t, 257> firstOfGreen_{};
  // The last colours looked up, by a hash of the colour.
  static constexpr size_t kCache = 4096;
  std::array<uint32_t, kCache> cachedColour_;
  std::array<uint8_t, kCache> cachedIndex_{};
};

}  // namespace m8
