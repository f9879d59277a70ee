/*
 * Checks the row filtering against libpng itself. Made-up rows are encoded by libpng and its
 * compressed data inflated again, which gives the filter byte and filtered bytes it chose for each
 * row. The same rows then go through filterBest one by one, and the two results must agree byte
 * for byte. The larger pictures must also have used all five filters, so that agreement cannot
 * come from a few easy ones.
 */
#include "formats/png_filter.h"

#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/png_test_support.h"

namespace m8 {
namespace {

// Rows that make each filter the best somewhere: noise, flat runs, ramps
// across and down, a ramp in both directions, and means of the neighbours.
std::vector<std::vector<uint8_t>> rowsOf(uint32_t width, uint32_t height, size_t channels) {
  // Filled left to right and top to bottom: the mean pattern reads bytes already made.
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width * channels));
  // A fixed start gives the same rows on every run; the product wraps at 32 bits.
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (size_t c = 0; c < channels; ++c) {
        seed = seed * 1103515245u + 12345u;
        uint8_t v = 0;
        const size_t i = x * channels + c;
        // Each pattern lasts three rows: 18 rows show all six once, 36 twice, 15 stop before the
        // means, and a single row is noise alone.
        switch ((y / 3) % 6) {
          case 5: {  // the mean of the left and the upper byte, and a little noise
            const int left = x > 0 ? rows[y][i - channels] : 0;
            const int up = y > 0 ? rows[y - 1][i] : 0;
            v = static_cast<uint8_t>(((left + up) >> 1) + ((seed >> 24) & 1));
            break;
          }
          case 0: v = static_cast<uint8_t>(seed >> 16); break;
          case 1: v = static_cast<uint8_t>(40 + c); break;
          case 2: v = static_cast<uint8_t>(x * 3 + c); break;
          case 3: v = static_cast<uint8_t>(y * 7 + c * 11); break;
          default: v = static_cast<uint8_t>(x * 2 + y * 5 + ((seed >> 20) & 3)); break;
        }
        rows[y][i] = v;
      }
    }
  }
  return rows;
}

// What libpng writes for these rows with its own choice of filters,
// inflated: the filter byte and the filtered bytes of each row.
std::vector<uint8_t> libpngFiltered(const std::vector<std::vector<uint8_t>>& rows, uint32_t width, int colourType) {
  pngtest::PngSpec spec;
  spec.width = width;
  spec.height = static_cast<uint32_t>(rows.size());
  spec.colourType = colourType;
  for (const auto& row : rows) spec.samples.insert(spec.samples.end(), row.begin(), row.end());
  const pngtest::Bytes file = pngtest::encodePng(spec);
  // One compressed stream may be spread over several IDAT chunks, so their data is joined first.
  // The 8 skips a chunk's length and type.
  std::vector<uint8_t> idat;
  for (const pngtest::Chunk& c : pngtest::chunksOf(file)) {
    if (c.type == "IDAT") idat.insert(idat.end(), file.begin() + c.offset + 8, file.begin() + c.offset + 8 + c.length);
  }
  // One more byte a row for the filter: 36 rows of 37 RGBA pixels take 36 * 149 = 5364.
  std::vector<uint8_t> raw(rows.size() * (rows[0].size() + 1));
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(size, raw.size());
  return raw;
}

TEST(PngFilter, ChoosesAndFiltersRowsAsLibpngDoes) {
  struct Case {
    uint32_t width, height;
    int colourType;
    size_t channels;
  };
  for (const Case c : {Case{37, 36, PNG_COLOR_TYPE_RGB_ALPHA, 4}, Case{64, 18, PNG_COLOR_TYPE_RGB, 3},
                       Case{1, 20, PNG_COLOR_TYPE_RGB_ALPHA, 4}, Case{2, 15, PNG_COLOR_TYPE_RGB, 3},
                       Case{30, 1, PNG_COLOR_TYPE_RGB_ALPHA, 4}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " of " + std::to_string(c.channels));
    const auto rows = rowsOf(c.width, c.height, c.channels);
    const std::vector<uint8_t> expected = libpngFiltered(rows, c.width, c.colourType);
    std::vector<uint8_t> ours;
    std::vector<uint8_t> prior(rows[0].size(), 0), out(rows[0].size() + 1), scratch(rows[0].size());
    std::vector<int> used(5, 0);
    for (const auto& row : rows) {
      filterBest(row, prior, c.channels, pngFiltersFor(c.width, c.height), out, scratch);
      ++used[out[0]];
      ours.insert(ours.end(), out.begin(), out.end());
      // Prediction works from the unfiltered row above, not from the bytes in `out`.
      prior = row;
    }
    EXPECT_EQ(ours, expected);
    // Small pictures cannot show every filter: pngFiltersFor allows only none and up at one pixel
    // wide, none and sub at one high.
    if (c.width > 2 && c.height > 1) {
      for (int f = 0; f < 5; ++f) EXPECT_GT(used[f], 0) << "filter " << f << " never chosen";
    }
  }
}

}  // namespace
}  // namespace m8
