#include "formats/quantise.h"

#include <gtest/gtest.h>

#include <set>

#include "formats/test_support.h"
#include "formats/tga32.h"

namespace m8 {
namespace {

using Bytes = std::vector<uint8_t>;

// A 32-bit TGA of type 2, rows top first.
Bytes tga32(uint32_t w, uint32_t h, const Bytes& rgba) {
  Bytes out(18, 0);
  out[2] = 2;
  out[12] = static_cast<uint8_t>(w);
  out[14] = static_cast<uint8_t>(h);
  out[16] = 32;
  out[17] = 0x28;
  for (size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
  return out;
}

struct Result {
  ReadFailure failure;
  Palette palette{};
  Bytes indices;
};

Result quantise(const Bytes& file) {
  Result r;
  std::unique_ptr<PictureReader> reader = makeQuantisingReader(makeTrueColourTgaReader, "true-colour TGA");
  if (!reader) return r;
  MemorySource in(file);
  PictureSize size;
  r.failure = reader->readHeader(in, size);
  if (!r.failure.empty()) return r;
  r.failure = reader->readPalette(in, r.palette);
  if (!r.failure.empty()) return r;
  fixture::Report report;
  MemorySink out;
  reader->readPixels(in, size, out, report.spinner);
  r.indices = out.bytes();
  return r;
}

TEST(QuantisingReader, FewColoursAreKeptExactlyAndTransparencyLiesOverBlack) {
  if (!CanQuantise()) GTEST_SKIP() << "built without libimagequant";
  const uint32_t w = 7, h = 5;
  Bytes rgba;
  for (uint32_t i = 0; i < w * h; ++i) {
    const uint8_t k = static_cast<uint8_t>(i % 12);
    rgba.insert(rgba.end(), {static_cast<uint8_t>(k * 20), static_cast<uint8_t>(250 - k * 20), 90,
                             static_cast<uint8_t>(k == 3 ? 0 : k == 5 ? 102 : 255)});
  }
  const Result r = quantise(tga32(w, h, rgba));
  ASSERT_TRUE(r.failure.empty()) << r.failure[0];
  ASSERT_EQ(r.indices.size(), size_t{w} * h);
  for (uint32_t i = 0; i < w * h; ++i) {
    const uint8_t* c = &rgba[4 * i];
    const unsigned a = c[3];
    const uint8_t* p = &r.palette[3 * size_t{r.indices[i]}];
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(p[ch], (c[ch] * a + 127) / 255) << "pixel " << i;
  }
}

TEST(QuantisingReader, ManyColoursBecomeAtMost256) {
  if (!CanQuantise()) GTEST_SKIP() << "built without libimagequant";
  const uint32_t w = 64, h = 40;
  Bytes rgba;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      rgba.insert(rgba.end(), {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6), static_cast<uint8_t>(x ^ y), 255});
    }
  }
  const Result r = quantise(tga32(w, h, rgba));
  ASSERT_TRUE(r.failure.empty());
  ASSERT_EQ(r.indices.size(), size_t{w} * h);
  const std::set<uint8_t> used(r.indices.begin(), r.indices.end());
  EXPECT_GT(used.size(), 100u);
  // Each pixel lands on a colour near its own.
  for (uint32_t i = 0; i < w * h; ++i) {
    const uint8_t* p = &r.palette[3 * size_t{r.indices[i]}];
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], rgba[4 * i + ch], 24) << "pixel " << i;
  }
}

TEST(QuantisingReader, AShortFileIsIncompleteBeforeAnyPixel) {
  if (!CanQuantise()) GTEST_SKIP() << "built without libimagequant";
  Bytes file = tga32(4, 4, Bytes(64, 9));
  file.resize(file.size() - 5);
  const Result r = quantise(file);
  ASSERT_EQ(r.failure.size(), 1u);
  EXPECT_EQ(r.failure[0], "Could not decode TGA. TGA file may be wrong.");
  EXPECT_TRUE(r.indices.empty());
}

}  // namespace
}  // namespace m8
