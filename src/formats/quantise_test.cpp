#include "formats/quantise.h"

#include <gtest/gtest.h>

#include <array>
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

// The quantiser on its own: one picture's colours gathered in chunks, its
// palette, then rows of another width (a smaller level of the same picture,
// say) mapped to that palette, row by row, each to its nearest colour.
TEST(Quantiser, GathersChoosesAndMapsRowsOfAnyWidthToOnePalette) {
  if (!CanQuantise()) GTEST_SKIP() << "built without libimagequant";
  // Wider than one chunk of rows holds: 4 MB / (2048 x 4) = 512 rows a chunk.
  const uint32_t w = 2048, h = 1100;
  auto colourOf = [](uint32_t x, uint32_t y) {
    const uint8_t k = static_cast<uint8_t>((x / 64 + y / 100) % 20);
    return std::array<uint8_t, 4>{static_cast<uint8_t>(k * 12), static_cast<uint8_t>(240 - k * 12),
                                  static_cast<uint8_t>(k * 7), 255};
  };
  Quantiser q;
  std::unique_ptr<QuantiserSink> colours = q.gather(w, h);
  Bytes row(size_t{w} * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) std::copy_n(colourOf(x, y).begin(), 4, row.begin() + 4 * x);
    colours->write(row);
  }
  ASSERT_TRUE(colours->finish());
  EXPECT_EQ(colours->rows(), h);
  Palette palette{};
  ASSERT_TRUE(q.choosePalette(palette).empty());
  EXPECT_EQ(q.colours(), 20);

  MemorySink out;
  std::unique_ptr<QuantiserSink> indices = q.remap(3, 2, out);
  const Bytes small = {12, 228, 7, 255, 0, 240, 0, 255, 228, 12, 133, 255,  // colours 1, 0, 19
                       48, 192, 28, 128, 13, 229, 8, 255, 1, 2, 3, 0};      // 4 at half alpha, near 1, clear
  indices->write(std::span<const uint8_t>(small.data(), 12));
  EXPECT_EQ(out.bytes().size(), 0u);  // held until the chunk (here both rows) is full
  indices->write(std::span<const uint8_t>(small.data() + 12, 12));
  ASSERT_TRUE(indices->finish());
  const Bytes got = out.bytes();
  ASSERT_EQ(got.size(), 6u);
  auto colour = [&](uint8_t i) { return std::array<uint8_t, 3>{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]}; };
  EXPECT_EQ(colour(got[0]), (std::array<uint8_t, 3>{12, 228, 7}));
  EXPECT_EQ(colour(got[1]), (std::array<uint8_t, 3>{0, 240, 0}));
  EXPECT_EQ(colour(got[2]), (std::array<uint8_t, 3>{228, 12, 133}));
  EXPECT_EQ(got[4], got[0]);  // the nearest colour
  // Transparency lies over black: colour 4 at half alpha is (24, 96, 14), far from
  // colour 4 itself.
  EXPECT_NE(colour(got[3]), (std::array<uint8_t, 3>{48, 192, 28}));

  // A row of the wrong length fails the sink, and nothing more comes out.
  std::unique_ptr<QuantiserSink> wrong = q.remap(3, 1, out);
  wrong->write(std::span<const uint8_t>(small.data(), 8));
  EXPECT_FALSE(wrong->finish());
  EXPECT_EQ(out.bytes().size(), 6u);
}

TEST(Quantiser, ChoosingWithoutGatheringFails) {
  Quantiser q;
  Palette palette{};
  EXPECT_FALSE(q.choosePalette(palette).empty());
}

}  // namespace
}  // namespace m8
