/*
 * Checks computeLevelChain against written-out sizes and offsets, and halveRow against a plain
 * indexed read of the same row.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "texture/chain.h"

namespace m8 {
namespace {

// w and h go in; sizes and offsets hold one entry for each expected level, the full size first.
struct Chain {
  int32_t w, h;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  std::vector<int32_t> offsets;
};

// Sides halve rounded down, never below 1, down to 1 x 1: the chain an
// OpenGL renderer needs to draw a mipmapped texture.
TEST(LevelChain, SizesAndOffsets) {
  // Each offset adds the area of the level before it: 6 x 6 gives 1040, then 1040 + 36 = 1076,
  // then 1076 + 9 = 1085.
  const Chain cases[] = {
      {2, 2, {{2, 2}, {1, 1}}, {1040, 1044}},
      {64, 64, {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}},
       {1040, 5136, 6160, 6416, 6480, 6496, 6500}},
      {64, 16, {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}, {1040, 2064, 2320, 2384, 2400, 2404, 2406}},
      {6, 6, {{6, 6}, {3, 3}, {1, 1}}, {1040, 1076, 1085}},
      {2, 64, {{2, 64}, {1, 32}, {1, 16}, {1, 8}, {1, 4}, {1, 2}, {1, 1}}, {1040, 1168, 1200, 1216, 1224, 1228, 1230}},
      {20, 20, {{20, 20}, {10, 10}, {5, 5}, {2, 2}, {1, 1}}, {1040, 1440, 1540, 1565, 1569}},
      {320, 200, {{320, 200}, {160, 100}, {80, 50}, {40, 25}, {20, 12}, {10, 6}, {5, 3}, {2, 1}, {1, 1}},
       {1040, 65040, 81040, 85040, 86040, 86280, 86340, 86355, 86357}},
  };
  for (const Chain& c : cases) {
    M8Header h;
    const int n = computeLevelChain(h, c.w, c.h);
    // This must stop the test, as a chain longer than expected would make the loop below read past
    // the end of c.sizes.
    ASSERT_EQ(n + 1, static_cast<int>(c.sizes.size())) << c.w << "x" << c.h;
    for (int i = 0; i <= n; ++i) {
      EXPECT_EQ(h.width[i], c.sizes[i].first) << c.w << "x" << c.h << " ratio " << i;
      EXPECT_EQ(h.height[i], c.sizes[i].second) << c.w << "x" << c.h << " ratio " << i;
      EXPECT_EQ(h.offset[i], c.offsets[i]) << c.w << "x" << c.h << " ratio " << i;
    }
    // The three values or-ed together are 0 only if each of them is, so one check covers a whole
    // unused slot.
    for (int i = n + 1; i < 16; ++i) EXPECT_EQ(h.width[i] | h.height[i] | h.offset[i], 0);
  }
}

TEST(LevelChain, LargestPictureFitsTheSixteenSlots) {
  M8Header h;
  // 32766 lies between 2^14 and 2^15, so it takes 14 halvings to reach 1 and fills 15 of the 16
  // slots.
  EXPECT_EQ(computeLevelChain(h, 32766, 32766), 14);
  EXPECT_EQ(h.width[14], 1);
  EXPECT_EQ(h.height[14], 1);
  // The height is 1 after the first step, and the width alone carries the chain through the other
  // 13.
  EXPECT_EQ(computeLevelChain(h, 32766, 2), 14);
  EXPECT_EQ(h.height[1], 1);
  EXPECT_EQ(h.width[14], 1);
}

TEST(Halving, RoundsDownAndKeepsEveryOtherByte) {
  EXPECT_EQ(halfSide(1), 1);
  EXPECT_EQ(halfSide(3), 1);
  EXPECT_EQ(halfSide(5), 2);
  EXPECT_EQ(halfSide(7), 3);
  EXPECT_EQ(halfSide(64), 32);
  std::vector<uint8_t> out;
  const uint8_t row[] = {1, 2, 3, 4, 5};
  halveRow(row, 2, out);  // a row of 5 halves to 2: its last pixel goes
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 3}));
  halveRow(std::span<const uint8_t>(row, 4), 2, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 3}));
  halveRow(std::span<const uint8_t>(row, 1), 1, out);  // a side of 1 keeps its pixel
  EXPECT_EQ(out, (std::vector<uint8_t>{1}));
  // Long rows of every length around the 32-byte blocks.
  for (size_t len = 1; len < 100; ++len) {
    std::vector<uint8_t> longRow(len);
    // 37 is odd, so its multiples modulo 256 differ at all positions below 256, and a byte taken
    // from a wrong place is noticed.
    for (size_t i = 0; i < len; ++i) longRow[i] = static_cast<uint8_t>(i * 37 + 200);
    // The same rule as halfSide: a row of 1 still gives one byte.
    const size_t width = std::max<size_t>(1, len / 2);
    halveRow(longRow, width, out);
    ASSERT_EQ(out.size(), width);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], longRow[2 * i]) << len;
  }
}

}  // namespace
}  // namespace m8
