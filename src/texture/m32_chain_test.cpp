#include "texture/m32_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace m8 {
namespace {

struct Chain {
  uint32_t w, h;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
};

TEST(M32Chain, SizesOffsetsAndTheStoppingRule) {
  const Chain cases[] = {
      {2, 2, {{2, 2}, {1, 1}}},
      {64, 16, {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
      {5, 3, {{5, 3}, {2, 1}, {1, 1}}},    // odd sides: no evenness rule, halves rounded down
      {7, 9, {{7, 9}, {3, 4}, {1, 2}, {1, 1}}},
      {37, 19, {{37, 19}, {18, 9}, {9, 4}, {4, 2}, {2, 1}, {1, 1}}},
      {1, 1, {{1, 1}}},                    // 1 x 1: one level
      {1, 5, {{1, 5}, {1, 2}, {1, 1}}},    // a side of 1 stays 1 while the other halves
      {64, 1, {{64, 1}, {32, 1}, {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}},
  };
  for (const Chain& c : cases) {
    M32Header h;
    const int n = computeM32Chain(h, c.w, c.h);
    ASSERT_EQ(n + 1, static_cast<int>(c.sizes.size())) << c.w << "x" << c.h;
    uint64_t offset = 968;
    for (int i = 0; i <= n; ++i) {
      EXPECT_EQ(h.width[i], c.sizes[i].first);
      EXPECT_EQ(h.height[i], c.sizes[i].second);
      EXPECT_EQ(h.offset[i], offset);
      offset += uint64_t{h.width[i]} * h.height[i] * 4;
    }
    EXPECT_EQ(countM32Levels(h), n + 1);
  }
  M32Header big;
  EXPECT_EQ(computeM32Chain(big, 16384, 16384), 14);
  EXPECT_EQ(big.width[14], 1u);
  // 32767 squared fills 4 GB by itself: the later offsets would not fit 32 bits.
  EXPECT_EQ(computeM32Chain(big, 32767, 32767), -1);
  EXPECT_EQ(computeM32Chain(big, 32767, 30000), -1);
  EXPECT_EQ(computeM32Chain(big, 32767, 24000), 14);  // about 4.2 GB: fits
  EXPECT_EQ(big.width[14], 1u);
  EXPECT_EQ(big.height[14], 1u);
  EXPECT_EQ(computeM32Chain(big, 32767, 1), 14);
}

TEST(SrgbCurve, DecodesAndRoundsBackExactly) {
  for (int v = 0; v < 256; ++v) EXPECT_EQ(linearToSrgb(srgbToLinear(static_cast<uint8_t>(v))), v);
  EXPECT_DOUBLE_EQ(srgbToLinear(255), 1.0);
  EXPECT_NEAR(srgbToLinear(10), 10 / 255.0 / 12.92, 1e-15);
  EXPECT_EQ(linearToSrgb(0.5), 188);  // 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354 -> 187.5...
  EXPECT_EQ(linearToSrgb(-1.0), 0);
  EXPECT_EQ(linearToSrgb(2.0), 255);
}

using Picture = std::vector<uint8_t>;  // RGBA rows

Picture runFilter(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                  std::vector<uint32_t>* takenAtRow = nullptr) {
  M32Filter f(sw, sh, dw, dh);
  Picture out;
  for (uint32_t j = 0; j < sh; ++j) {
    if (f.push(std::span<const uint8_t>(src.data() + size_t{j} * sw * 4, size_t{sw} * 4))) {
      out.insert(out.end(), f.row().begin(), f.row().end());
      if (takenAtRow) takenAtRow->push_back(f.rowsTaken());
    }
  }
  EXPECT_EQ(f.rowsDone(), dh);
  return out;
}

// The same mean computed plainly over the whole picture: for every output
// pixel, every source pixel with the area it shares, in floating point.
Picture reference(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  auto encode = [](double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; };
  const double rx = double(sw) / dw, ry = double(sh) / dh;
  Picture out(size_t{dw} * dh * 4);
  for (uint32_t y = 0; y < dh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      double area = 0, alpha = 0, colour[3] = {}, plain[3] = {};
      const double x0 = x * rx, x1 = (x + 1) * rx, y0 = y * ry, y1 = (y + 1) * ry;
      for (uint32_t j = uint32_t(y0); j < sh && j < y1; ++j) {
        const double cy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
        for (uint32_t i = uint32_t(x0); i < sw && i < x1; ++i) {
          const double cx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
          if (cx <= 0 || cy <= 0) continue;
          const uint8_t* p = &src[(size_t{j} * sw + i) * 4];
          const double w = cx * cy;
          area += w;
          alpha += w * p[3];
          for (int c = 0; c < 3; ++c) {
            colour[c] += w * p[3] * decode(p[c] / 255.0);
            plain[c] += w * decode(p[c] / 255.0);
          }
        }
      }
      uint8_t* o = &out[(size_t{y} * dw + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const double l = alpha > 0 ? colour[c] / alpha : plain[c] / area;
        o[c] = uint8_t(std::clamp(std::round(encode(l) * 255), 0.0, 255.0));
      }
      o[3] = uint8_t(std::round(alpha / area));
    }
  }
  return out;
}

TEST(M32Filter, MatchesAPlainWholePictureMeanWithinOne) {
  struct Size {
    uint32_t sw, sh, dw, dh;
  };
  // Halving (even and odd, as the chain does it) and other ratios, so that
  // output pixels cover fractional source pixels.
  const Size sizes[] = {{8, 8, 4, 4}, {5, 5, 2, 2}, {7, 3, 4, 2}, {9, 11, 4, 6}, {3, 3, 2, 2},
                        {13, 1, 6, 1}, {1, 17, 1, 8}, {31, 29, 16, 14}, {6, 6, 5, 4}, {10, 7, 10, 7}};
  std::mt19937 random(12);
  for (const Size& s : sizes) {
    Picture src(size_t{s.sw} * s.sh * 4);
    for (size_t k = 0; k < src.size(); ++k) src[k] = uint8_t(random());
    // Some wholly transparent and some opaque pixels among them.
    for (size_t k = 3; k < src.size(); k += 12) src[k] = 0;
    for (size_t k = 7; k < src.size(); k += 20) src[k] = 255;
    const Picture got = runFilter(src, s.sw, s.sh, s.dw, s.dh);
    const Picture want = reference(src, s.sw, s.sh, s.dw, s.dh);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_LE(std::abs(int(got[k]) - int(want[k])), 1)
          << s.sw << "x" << s.sh << " to " << s.dw << "x" << s.dh << " byte " << k;
    }
  }
}

TEST(M32Filter, LinearLightAlphaWeightingAndTransparentAreas) {
  // Black and white average to the sRGB value of half the light, not 128.
  EXPECT_EQ(runFilter({0, 0, 0, 255, 255, 255, 255, 255}, 2, 1, 1, 1), (Picture{188, 188, 188, 255}));
  // A transparent pixel adds nothing to the colour; alpha is its plain mean
  // (127.5 goes to the even 128).
  EXPECT_EQ(runFilter({255, 0, 0, 255, 0, 0, 255, 0}, 2, 1, 1, 1), (Picture{255, 0, 0, 128}));
  // Wholly transparent: the colour is still kept.
  EXPECT_EQ(runFilter({0, 200, 0, 0, 0, 200, 0, 0}, 1, 2, 1, 1), (Picture{0, 200, 0, 0}));
  // The same size copies the picture exactly.
  const Picture same = {1, 2, 3, 4, 250, 251, 252, 253, 9, 8, 7, 0, 0, 0, 0, 255};
  EXPECT_EQ(runFilter(same, 2, 2, 2, 2), same);
}

TEST(M32Filter, HoldsOnlyTheRowsOneOutputRowNeeds) {
  // 5 rows to 2: output row 0 covers source rows 0 to 2.5, row 1 2.5 to 5.
  std::vector<uint32_t> taken;
  runFilter(Picture(5 * 5 * 4, 100), 5, 5, 2, 2, &taken);
  EXPECT_EQ(taken, (std::vector<uint32_t>{3, 5}));
  taken.clear();
  runFilter(Picture(3 * 7 * 4, 100), 3, 7, 2, 4, &taken);  // 1.75 rows each
  EXPECT_EQ(taken, (std::vector<uint32_t>{2, 4, 6, 7}));
}

TEST(M32Filter, RefusesSizesItCannotMake) {
  EXPECT_THROW(M32Filter(2, 2, 3, 1), std::invalid_argument);
  EXPECT_THROW(M32Filter(0, 2, 0, 1), std::invalid_argument);
  M32Filter f(2, 1, 1, 1);
  const uint8_t shortRow[4] = {};
  EXPECT_FALSE(f.push(shortRow));
  EXPECT_EQ(f.rowsTaken(), 0u);
}

}  // namespace
}  // namespace m8
