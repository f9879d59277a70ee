#include "texture/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace m8 {
namespace {

using Picture = std::vector<uint8_t>;  // RGBA rows

// Runs the scaler; *behind holds, per output row, how many source rows had been taken.
Picture scale(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
              std::vector<uint32_t>* behind = nullptr) {
  Picture out;
  RgbaScaler* self = nullptr;
  RgbaScaler s(sw, sh, dw, dh, [&](std::span<const uint8_t> row) {
    EXPECT_EQ(row.size(), size_t{dw} * 4);
    out.insert(out.end(), row.begin(), row.end());
    if (behind) behind->push_back(self->rowsTaken());
  });
  self = &s;
  for (uint32_t j = 0; j < sh; ++j) s.push(std::span<const uint8_t>(src.data() + size_t{j} * sw * 4, size_t{sw} * 4));
  EXPECT_EQ(s.rowsDone(), dh);
  return out;
}

double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

Picture randomPicture(uint32_t w, uint32_t h, unsigned seed) {
  std::mt19937 random(seed);
  Picture p(size_t{w} * h * 4);
  for (uint8_t& b : p) b = uint8_t(random());
  for (size_t k = 3; k < p.size(); k += 12) p[k] = 0;  // some transparent, some opaque
  for (size_t k = 7; k < p.size(); k += 20) p[k] = 255;
  return p;
}

// Enlarging, written out plainly: the output pixel's centre in source
// pixels, clamped to the centres of the edge pixels, and the four source
// pixels around it weighted by their distance, alpha-weighted in linear light.
Picture bilinearReference(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  Picture out(size_t{dw} * dh * 4);
  for (uint32_t y = 0; y < dh; ++y) {
    const double sy = std::clamp((y + 0.5) * sh / dh - 0.5, 0.0, sh - 1.0);
    for (uint32_t x = 0; x < dw; ++x) {
      const double sx = std::clamp((x + 0.5) * sw / dw - 0.5, 0.0, sw - 1.0);
      double alpha = 0, colour[3] = {}, plain[3] = {};
      for (uint32_t j = 0; j < sh; ++j) {
        const double wy = std::max(0.0, 1 - std::abs(sy - j));
        for (uint32_t i = 0; i < sw && wy > 0; ++i) {
          const double wx = std::max(0.0, 1 - std::abs(sx - i));
          if (wx == 0) continue;
          const uint8_t* p = &src[(size_t{j} * sw + i) * 4];
          const double w = wx * wy, a = p[3] / 255.0;
          alpha += w * a;
          for (int c = 0; c < 3; ++c) {
            colour[c] += w * a * decode(p[c] / 255.0);
            plain[c] += w * decode(p[c] / 255.0);
          }
        }
      }
      uint8_t* o = &out[(size_t{y} * dw + x) * 4];
      for (int c = 0; c < 3; ++c) {
        o[c] = uint8_t(std::lround(std::clamp(encode(alpha > 0 ? colour[c] / alpha : plain[c]) * 255, 0.0, 255.0)));
      }
      o[3] = uint8_t(std::lround(alpha * 255));
    }
  }
  return out;
}

// Reducing by whole factors, written out plainly: the mean of each block.
Picture blockMeanReference(const Picture& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  const uint32_t fx = sw / dw, fy = sh / dh;
  Picture out(size_t{dw} * dh * 4);
  for (uint32_t y = 0; y < dh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      double alpha = 0, colour[3] = {}, plain[3] = {};
      for (uint32_t j = y * fy; j < (y + 1) * fy; ++j) {
        for (uint32_t i = x * fx; i < (x + 1) * fx; ++i) {
          const uint8_t* p = &src[(size_t{j} * sw + i) * 4];
          alpha += p[3];
          for (int c = 0; c < 3; ++c) {
            colour[c] += p[3] * decode(p[c] / 255.0);
            plain[c] += decode(p[c] / 255.0);
          }
        }
      }
      const double n = double(fx) * fy;
      uint8_t* o = &out[(size_t{y} * dw + x) * 4];
      for (int c = 0; c < 3; ++c) {
        o[c] = uint8_t(std::lround(std::clamp(encode(alpha > 0 ? colour[c] / alpha : plain[c] / n) * 255, 0.0, 255.0)));
      }
      o[3] = uint8_t(std::lround(alpha / n));
    }
  }
  return out;
}

void expectWithinOne(const Picture& got, const Picture& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_LE(std::abs(int(got[k]) - int(want[k])), 1) << what << " byte " << k;
  }
}

struct Sizes {
  uint32_t sw, sh, dw, dh;
};

TEST(RgbaScaler, EnlargesAsAPlainBilinearBlendInLinearLight) {
  const Sizes cases[] = {{4, 4, 8, 8}, {8, 4, 32, 16}, {4, 6, 6, 9}, {1, 5, 3, 15}, {7, 1, 14, 2}, {3, 3, 3, 9}, {1, 1, 4, 4}};
  unsigned seed = 1;
  for (const Sizes& s : cases) {
    const Picture src = randomPicture(s.sw, s.sh, seed++);
    expectWithinOne(scale(src, s.sw, s.sh, s.dw, s.dh), bilinearReference(src, s.sw, s.sh, s.dw, s.dh),
                    std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" +
                        std::to_string(s.dh));
  }
}

TEST(RgbaScaler, ReducesByAnyRatioAsTheMeanOfEachArea) {
  const Sizes cases[] = {{8, 8, 4, 4}, {16, 8, 4, 2}, {12, 12, 4, 4}, {20, 10, 4, 2}, {6, 6, 6, 6}};
  unsigned seed = 20;
  for (const Sizes& s : cases) {
    const Picture src = randomPicture(s.sw, s.sh, seed++);
    expectWithinOne(scale(src, s.sw, s.sh, s.dw, s.dh), blockMeanReference(src, s.sw, s.sh, s.dw, s.dh),
                    std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" +
                        std::to_string(s.dh));
  }
  // A ratio that is no whole number: every output pixel of a flat picture is its colour.
  const Picture flat = [] {
    Picture p;
    for (int k = 0; k < 10 * 15; ++k) p.insert(p.end(), {90, 160, 30, 200});
    return p;
  }();
  const Picture reduced = scale(flat, 10, 15, 4, 6);
  for (size_t k = 0; k < reduced.size(); k += 4) {
    EXPECT_EQ(Picture(reduced.begin() + k, reduced.begin() + k + 4), (Picture{90, 160, 30, 200}));
  }
}

TEST(RgbaScaler, TransparentPixelsLendNoColourToOpaqueOnes) {
  // Opaque red beside transparent green: enlarged, every pixel with any
  // alpha is pure red; between transparent pixels the green stays.
  const Picture src = {255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0};
  const Picture got = scale(src, 3, 1, 12, 4);
  for (size_t k = 0; k < got.size(); k += 4) {
    if (got[k + 3] > 0) {
      EXPECT_EQ(Picture(got.begin() + k, got.begin() + k + 3), (Picture{255, 0, 0})) << k;
    } else {
      EXPECT_EQ(Picture(got.begin() + k, got.begin() + k + 3), (Picture{0, 255, 0})) << k;
    }
  }
  // Black and white blend in linear light: the middle is 188, not 128.
  EXPECT_EQ(scale({0, 0, 0, 255, 255, 255, 255, 255}, 2, 1, 4, 1)[4 * 1 + 0], 137);  // a quarter of the way
}

TEST(RgbaScaler, GivesEachRowOnceTheSourceRowsItNeedsAreIn) {
  std::vector<uint32_t> behind;
  scale(Picture(3 * 4 * 4, 50), 3, 4, 6, 8, &behind);
  // Rows 0 and 1 need source row 0 (and 1 for row 1), and so on; the last ones row 3.
  EXPECT_EQ(behind, (std::vector<uint32_t>{1, 2, 2, 3, 3, 4, 4, 4}));
}

TEST(RgbaScaler, RefusesSizesItCannotMake) {
  const auto none = [](std::span<const uint8_t>) {};
  EXPECT_THROW(RgbaScaler(4, 4, 8, 2, none), std::invalid_argument);
  EXPECT_THROW(RgbaScaler(0, 4, 8, 8, none), std::invalid_argument);
  EXPECT_THROW(RgbaScaler(4, 4, 40000, 40000, none), std::invalid_argument);
}

}  // namespace
}  // namespace m8
