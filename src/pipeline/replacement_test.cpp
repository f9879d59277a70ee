/*
 * Checks fitsOriginal on a table of sizes.
 */
#include "pipeline/replacement.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(Replacement, APictureKeepsItsOriginalsAspectRatioAndIsAtLeastItsSize) {
  struct Case {
    int64_t width, height, originalWidth, originalHeight;
    bool fits;
  };
  // 128x96 is large enough for 64x64 but 4:3 against 1:1, and 64x65 misses by one row; 96x48 shows
  // that the factor, here 1.5, need not be whole.
  const Case cases[] = {
      {64, 64, 64, 64, true},   {256, 128, 64, 32, true},  {96, 48, 64, 32, true},  // 1.5x
      {32, 32, 64, 64, false},  {128, 96, 64, 64, false},  {64, 65, 64, 64, false},
      {60, 30, 64, 32, false},  // the ratio kept, but smaller
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitsOriginal(c.width, c.height, c.originalWidth, c.originalHeight), c.fits)
        << c.width << "x" << c.height << " for " << c.originalWidth << "x" << c.originalHeight;
  }
}

}  // namespace
}  // namespace m8
