#include "palette/nearest.h"

#include <gtest/gtest.h>

#include <random>

namespace m8 {
namespace {

uint8_t plainNearest(const Palette& p, int r, int g, int b) {
  int best = INT32_MAX, index = 0;
  for (int k = 0; k < 256; ++k) {
    const int dr = p[3 * k] - r, dg = p[3 * k + 1] - g, db = p[3 * k + 2] - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      index = k;
    }
  }
  return static_cast<uint8_t>(index);
}

TEST(NearestEntry, AgreesWithTheFullSearchOnRandomPalettes) {
  std::mt19937 rnd(7);
  for (int round = 0; round < 20; ++round) {
    Palette p{};
    // Few distinct values, so that ties between entries are common.
    const int levels = round % 2 == 0 ? 4 : 256;
    for (auto& v : p) v = static_cast<uint8_t>(rnd() % levels * (255 / std::max(1, levels - 1)));
    NearestEntry nearest(p);
    for (int i = 0; i < 3000; ++i) {
      const int r = rnd() % 256, g = rnd() % 256, b = rnd() % 256;
      ASSERT_EQ(nearest(r, g, b), plainNearest(p, r, g, b)) << r << "," << g << "," << b;
      ASSERT_EQ(nearest(r, g, b), plainNearest(p, r, g, b));  // and again from the cache
    }
  }
}

TEST(NearestEntry, TiesGoToTheLowerIndex) {
  Palette p{};
  p.fill(0);
  // Entry 9 and entry 3 are both at distance 4 from (2, 2, 2); 3 wins.
  p[3 * 9 + 0] = 4;
  p[3 * 9 + 1] = 2;
  p[3 * 9 + 2] = 2;
  p[3 * 3 + 0] = 2;
  p[3 * 3 + 1] = 0;
  p[3 * 3 + 2] = 2;
  for (int k = 0; k < 256; ++k) {
    if (k == 3 || k == 9) continue;
    p[3 * k] = 200;
    p[3 * k + 1] = 200;
    p[3 * k + 2] = 200;
  }
  NearestEntry nearest(p);
  EXPECT_EQ(nearest(2, 2, 2), 3);
  EXPECT_EQ(nearest(200, 200, 200), 0);  // the first of the equal entries
  EXPECT_EQ(nearest(5, 2, 2), 9);
}

TEST(NearestEntry, AnEntryExactlyAtTheCellsBoundKeepsItsTie) {
  // Entry 5 at black is at most 3 x 31^2 from any colour of the first cell
  // (0-31 on each channel): that is the cell's bound. Entry 2 at (62, 62, 62)
  // is exactly that far from the cell's corner (31, 31, 31), so there the two
  // tie and the lower index, 2, is the nearest: an entry at the bound must
  // stay a candidate of the cell.
  Palette p{};
  for (int k = 0; k < 256; ++k) {
    const uint8_t v = k == 5 ? 0 : k == 2 ? 62 : 255;
    p[3 * k] = p[3 * k + 1] = p[3 * k + 2] = v;
  }
  NearestEntry nearest(p);
  EXPECT_EQ(nearest(31, 31, 31), 2);
  EXPECT_EQ(plainNearest(p, 31, 31, 31), 2);
  EXPECT_EQ(nearest(30, 31, 31), 5);
}

}  // namespace
}  // namespace m8
