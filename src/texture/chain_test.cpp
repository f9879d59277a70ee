#include <gtest/gtest.h>

#include "texture/chain.h"

namespace m8 {
namespace {

struct Chain {
  int32_t w, h;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  std::vector<int32_t> offsets;
};

TEST(LevelChain, SizesAndOffsets) {
  const Chain cases[] = {
      {2, 2, {{2, 2}, {1, 1}}, {1040, 1044}},
      {64, 64, {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}},
       {1040, 5136, 6160, 6416, 6480, 6496, 6500}},
      {64, 16, {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}}, {1040, 2064, 2320, 2384, 2400}},
      {6, 6, {{6, 6}, {3, 3}, {2, 2}, {1, 1}}, {1040, 1076, 1085, 1089}},
  };
  for (const Chain& c : cases) {
    M8Header h;
    const int n = computeLevelChain(h, c.w, c.h);
    ASSERT_EQ(n + 1, static_cast<int>(c.sizes.size())) << c.w << "x" << c.h;
    for (int i = 0; i <= n; ++i) {
      EXPECT_EQ(h.width[i], c.sizes[i].first);
      EXPECT_EQ(h.height[i], c.sizes[i].second);
      EXPECT_EQ(h.offset[i], c.offsets[i]);
    }
    for (int i = n + 1; i < 16; ++i) EXPECT_EQ(h.width[i] | h.height[i] | h.offset[i], 0);
  }
}

TEST(LevelChain, LargestPictureFitsTheSixteenSlots) {
  M8Header h;
  EXPECT_EQ(computeLevelChain(h, 32766, 32766), 15);
  EXPECT_EQ(h.width[15], 1);
}

TEST(Halving, RoundsHalvesToEvenAndKeepsEveryOtherByte) {
  EXPECT_EQ(halveSize(3), 2);
  EXPECT_EQ(halveSize(5), 2);
  EXPECT_EQ(halveSize(7), 4);
  EXPECT_EQ(halveSize(9), 4);
  EXPECT_EQ(halveSize(64), 32);
  std::vector<uint8_t> out;
  const uint8_t row[] = {1, 2, 3, 4, 5};
  halveRow(row, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 3, 5}));
  halveRow(std::span<const uint8_t>(row, 4), out);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 3}));
  // Long rows of every length around the 32-byte blocks.
  for (size_t len = 1; len < 100; ++len) {
    std::vector<uint8_t> longRow(len);
    for (size_t i = 0; i < len; ++i) longRow[i] = static_cast<uint8_t>(i * 37 + 200);
    halveRow(longRow, out);
    ASSERT_EQ(out.size(), (len + 1) / 2);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], longRow[2 * i]) << len;
  }
}

}  // namespace
}  // namespace m8
