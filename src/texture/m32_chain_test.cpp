#include "texture/m32_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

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

TEST(SrgbCurve, RoundsToTheNearestValueRightAtEachBoundary) {
  const auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const auto reference = [&](double linear) {
    int k = 0;
    while (k < 255 && decode((k + 0.5) / 255.0) <= linear) ++k;
    return k;
  };
  for (int k = 0; k < 255; ++k) {
    const double boundary = decode((k + 0.5) / 255.0);
    for (double x : {boundary, std::nextafter(boundary, 0.0), std::nextafter(boundary, 2.0)}) {
      ASSERT_EQ(linearToSrgb(x), reference(x)) << x;
    }
  }
  std::mt19937_64 rnd(3);
  std::uniform_real_distribution<double> any(0.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    const double x = any(rnd);
    ASSERT_EQ(linearToSrgb(x), reference(x)) << x;
  }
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
                  std::vector<uint32_t>* takenAtRow = nullptr, bool opaque = false) {
  M32Filter f(sw, sh, dw, dh, opaque);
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

// The sums for one output pixel, computed plainly in double precision: every
// source pixel with the area it shares, its colour in linear light weighted
// by alpha, and plainly (for an area wholly transparent).
struct PlainSums {
  double area = 0, alpha = 0, colour[3] = {}, plain[3] = {};

  // The unrounded sRGB value (0 to 255) of channel c.
  double value(int c) const {
    auto encode = [](double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; };
    return std::clamp(encode(alpha > 0 ? colour[c] / alpha : plain[c] / area) * 255, 0.0, 255.0);
  }
};

PlainSums plainSums(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t x, uint32_t y) {
  auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const double rx = double(sw) / dw, ry = double(sh) / dh;
  const double x0 = x * rx, x1 = (x + 1) * rx, y0 = y * ry, y1 = (y + 1) * ry;
  PlainSums s;
  for (uint32_t j = uint32_t(y0); j < sh && j < y1; ++j) {
    const double cy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
    for (uint32_t i = uint32_t(x0); i < sw && i < x1; ++i) {
      const double cx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
      if (cx <= 0 || cy <= 0) continue;
      const uint8_t* p = &src[(size_t{j} * sw + i) * 4];
      const double w = cx * cy;
      s.area += w;
      s.alpha += w * p[3];
      for (int c = 0; c < 3; ++c) {
        s.colour[c] += w * p[3] * decode(p[c] / 255.0);
        s.plain[c] += w * decode(p[c] / 255.0);
      }
    }
  }
  return s;
}

// The same mean computed plainly over the whole picture, rounded.
Picture reference(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  Picture out(size_t{dw} * dh * 4);
  for (uint32_t y = 0; y < dh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      const PlainSums s = plainSums(src, sw, sh, dw, dh, x, y);
      uint8_t* o = &out[(size_t{y} * dw + x) * 4];
      for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::round(s.value(c)));
      o[3] = uint8_t(std::round(s.alpha / s.area));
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

// Alpha as the filter is defined: in whole units, source pixel i spans
// [i * dw, (i + 1) * dw) and output pixel x spans [x * sw, (x + 1) * sw) (rows
// likewise), so the alpha an output pixel covers, each source pixel's by the
// area it shares, is a whole number and its mean a whole number of
// 1/(sw * sh). Summed here from that definition, in integers.
uint64_t coveredAlpha(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t x,
                      uint32_t y) {
  auto overlap = [](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    const uint64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
    return hi > lo ? hi - lo : 0;
  };
  uint64_t sum = 0;
  for (uint32_t j = 0; j < sh; ++j) {
    const uint64_t cy = overlap(uint64_t{j} * dh, uint64_t{j + 1} * dh, uint64_t{y} * sh, uint64_t{y + 1} * sh);
    for (uint32_t i = 0; cy > 0 && i < sw; ++i) {
      const uint64_t cx = overlap(uint64_t{i} * dw, uint64_t{i + 1} * dw, uint64_t{x} * sw, uint64_t{x + 1} * sw);
      sum += cx * cy * src[(size_t{j} * sw + i) * 4 + 3];
    }
  }
  return sum;
}

// sum / area to the nearest whole number, halves to the even one.
uint8_t nearestEven(uint64_t sum, uint64_t area) {
  uint64_t q = sum / area;
  const uint64_t twice = 2 * (sum % area);
  if (twice > area || (twice == area && q % 2 == 1)) ++q;
  return static_cast<uint8_t>(q);
}

// The unrounded sRGB value (0 to 255) of one channel of an output pixel,
// computed plainly in double precision.
double referenceColour(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t x,
                       uint32_t y, int c) {
  return plainSums(src, sw, sh, dw, dh, x, y).value(c);
}

// No tolerance: alpha is exact (halves to even), and colour is exact but
// where the double-precision reference lies within 1e-9 of a half, where
// either neighbour is a fair answer.
TEST(M32Filter, RoundsAlphaAndColourExactly) {
  struct Size {
    uint32_t sw, sh, dw, dh;
  };
  const Size sizes[] = {{2, 1, 1, 1}, {2, 2, 1, 1}, {4, 4, 2, 2}, {8, 8, 4, 4}, {5, 5, 2, 2}, {7, 3, 3, 1},
                        {9, 11, 4, 5}, {3, 3, 1, 1}, {6, 6, 5, 4}, {13, 1, 6, 1}, {31, 29, 15, 14}};
  std::mt19937 random(20);
  int halves = 0, colours = 0, skipped = 0;
  for (const Size& s : sizes) {
    const uint64_t area = uint64_t{s.sw} * s.sh;
    for (int round = 0; round < 40; ++round) {
      Picture src(size_t{s.sw} * s.sh * 4);
      for (size_t k = 0; k < src.size(); ++k) src[k] = uint8_t(random());
      // Odd alphas and some 0: means of exactly one half come up often.
      for (size_t k = 3; k < src.size(); k += 4) src[k] = uint8_t(random() % 4 == 0 ? 0 : 1 + 2 * (random() % 128));
      const Picture got = runFilter(src, s.sw, s.sh, s.dw, s.dh);
      for (uint32_t y = 0; y < s.dh; ++y) {
        for (uint32_t x = 0; x < s.dw; ++x) {
          const uint8_t* o = &got[(size_t{y} * s.dw + x) * 4];
          const std::string at = std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) +
                                 "x" + std::to_string(s.dh) + ", pixel " + std::to_string(x) + "," + std::to_string(y);
          const uint64_t sum = coveredAlpha(src, s.sw, s.sh, s.dw, s.dh, x, y);
          halves += 2 * (sum % area) == area;
          ASSERT_EQ(o[3], nearestEven(sum, area)) << at << ": alpha " << sum << "/" << area;
          for (int c = 0; c < 3; ++c) {
            const double v = referenceColour(src, s.sw, s.sh, s.dw, s.dh, x, y, c);
            if (std::abs(v - std::floor(v) - 0.5) < 1e-9) {
              ++skipped;
              continue;
            }
            ++colours;
            ASSERT_EQ(o[c], static_cast<int>(std::lround(v))) << at << ", channel " << c << ": " << v;
          }
        }
      }
    }
  }
  // Halves were met (and rounded to even), and few colours lay on a boundary.
  EXPECT_GT(halves, 50);
  EXPECT_GT(colours, 100 * skipped);
}

TEST(M32Filter, OpaqueFilterGivesWhatTheFullOneGivesOpaquePictures) {
  std::mt19937 random(5);
  for (const auto [sw, sh, dw, dh] : {std::array<uint32_t, 4>{8, 8, 4, 4}, {5, 3, 2, 1}, {37, 19, 18, 9},
                                      {9, 11, 4, 6}, {1, 9, 1, 4}, {6, 6, 5, 4}}) {
    Picture src(size_t{sw} * sh * 4);
    for (size_t k = 0; k < src.size(); ++k) src[k] = k % 4 == 3 ? 255 : uint8_t(random());
    const Picture full = runFilter(src, sw, sh, dw, dh);
    const Picture opaque = runFilter(src, sw, sh, dw, dh, nullptr, true);
    ASSERT_EQ(full.size(), opaque.size());
    for (size_t k = 0; k < full.size(); ++k) {
      ASSERT_LE(std::abs(int(full[k]) - int(opaque[k])), k % 4 == 3 ? 0 : 1) << sw << "x" << sh << " byte " << k;
    }
    EXPECT_EQ(opaque, reference(src, sw, sh, dw, dh)) << sw << "x" << sh;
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
