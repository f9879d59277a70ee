#include "texture/cell_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace m8 {
namespace {

std::vector<uint8_t> picture(uint32_t w, uint32_t h, uint8_t alpha = 255) {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      px.insert(px.end(), {static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(y * 53 + 7),
                           static_cast<uint8_t>((x ^ y) * 29), alpha});
    }
  }
  return px;
}

std::vector<uint8_t> scaled(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, bool opaque) {
  CellScaler scaler(w, h, opaque);
  for (uint32_t y = 0; y < h; ++y) scaler.push(std::span(px).subspan(size_t{y} * w * 4, size_t{w} * 4));
  std::vector<uint8_t> out = scaler.take();
  EXPECT_EQ(out.size(), size_t{scaler.size().width} * scaler.size().height * 4);
  return out;
}

TEST(CellScale, SizeKeepsTheAspectAndEnlargesAtMostTwice) {
  struct Case {
    uint32_t w, h;
    CellSize expect;
  };
  for (const Case& c : std::vector<Case>{
           {256, 256, {128, 128}}, {128, 128, {128, 128}}, {64, 64, {128, 128}}, {32, 32, {64, 64}},
           {1, 1, {2, 2}}, {256, 64, {128, 32}}, {64, 256, {32, 128}}, {100, 30, {128, 38}},  // 38.4
           {96, 40, {128, 53}},  // 53.33
           {48, 20, {96, 40}}, {4096, 1, {128, 1}}, {32767, 32767, {128, 128}}, {1, 300, {1, 128}}}) {
    EXPECT_EQ(cellSizeOf(c.w, c.h), c.expect) << c.w << "x" << c.h;
  }
}

TEST(CellScale, SmallerIsTheM32FiltersAreaMean) {
  const std::vector<uint8_t> px = picture(200, 50, 128);
  M32Filter filter(200, 50, 128, 32);
  std::vector<uint8_t> expect;
  for (uint32_t y = 0; y < 50; ++y) {
    if (filter.push(std::span(px).subspan(size_t{y} * 800, 800))) {
      expect.insert(expect.end(), filter.row().begin(), filter.row().end());
    }
  }
  EXPECT_EQ(scaled(px, 200, 50, false), expect);
}

TEST(CellScale, TwiceIsEachPixelFourTimes) {
  const std::vector<uint8_t> px = picture(5, 3, 77);
  const std::vector<uint8_t> out = scaled(px, 5, 3, false);
  for (uint32_t y = 0; y < 6; ++y) {
    for (uint32_t x = 0; x < 10; ++x) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(out[(y * 10 + x) * 4 + c], px[((y / 2) * 5 + x / 2) * 4 + c]) << x << "," << y;
      }
    }
  }
}

TEST(CellScale, OpaquePicturesGiveAlpha255AndTheSameSizeIsKept) {
  const std::vector<uint8_t> px = picture(128, 16, 3);
  std::vector<uint8_t> out = scaled(px, 128, 16, true);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], i % 4 == 3 ? 255 : px[i]) << i;
  }
}

// Enlarged by less than twice: each new pixel the mean of the area it
// covers, so a new pixel across two source pixels mixes them in linear light.
TEST(CellScale, EnlargedByTheAreaEachPixelCovers) {
  // 80 wide becomes 128: a new pixel is 5/8 of a source pixel.
  std::vector<uint8_t> px(80 * 4);
  for (uint32_t x = 0; x < 80; ++x) {
    const uint8_t v = x % 2 ? 255 : 0;
    px[x * 4] = px[x * 4 + 1] = px[x * 4 + 2] = v;
    px[x * 4 + 3] = 255;
  }
  const std::vector<uint8_t> out = enlargeByArea(px, 80, 1, 128, 2, true);
  // New pixel 1 covers [5, 10) in eighths: 3/5 of black pixel 0, 2/5 of white pixel 1.
  EXPECT_EQ(out[4], linearToSrgb(0.4));
  EXPECT_EQ(out[0], 0);         // wholly inside pixel 0
  EXPECT_EQ(out[2 * 4], 255);   // [10, 15): wholly inside pixel 1
  EXPECT_EQ(out[128 * 4 + 4], out[4]);  // the second row the same
  // A transparent pixel gives no colour to its neighbour, only less alpha.
  std::vector<uint8_t> two = {255, 0, 0, 255, 0, 0, 255, 0};
  const std::vector<uint8_t> mixed = enlargeByArea(two, 2, 1, 3, 1, false);
  EXPECT_EQ((std::vector<uint8_t>(mixed.begin() + 4, mixed.begin() + 8)), (std::vector<uint8_t>{255, 0, 0, 128}));
}

}  // namespace
}  // namespace m8
