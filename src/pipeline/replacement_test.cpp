#include "pipeline/replacement.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(Replacement, ThePathIsTheOriginalsGamePathWithoutItsLastExtension) {
  struct Case {
    const char* gamePath;
    int replacement;
    const char* path;
  };
  const Case cases[] = {
      {"textures/castle/wall01.m8", 1, "HDTextures/textures/castle/wall01.png"},
      {"textures/castle/wall01.m8", 2, "textures/castle/wall01.png"},
      {"models/player/!skin.pcx.m8", 1, "HDTextures/models/player/!skin.pcx.png"},  // two extensions: the last goes
      {"skins/hero.m32", 2, "skins/hero.png"},
      {"Textures/Canyon/Canyon09.M8", 1, "HDTextures/Textures/Canyon/Canyon09.png"},  // the game's spelling kept
      {"pics/v1.0/name", 2, "pics/v1.0/name.png"},  // a dot in a folder is no extension
  };
  for (const Case& c : cases) EXPECT_EQ(replacementPath(c.gamePath, c.replacement), c.path) << c.gamePath;
}

TEST(Replacement, APictureKeepsItsOriginalsAspectRatioAndIsAtLeastItsSize) {
  struct Case {
    int64_t width, height, originalWidth, originalHeight;
    bool fits;
  };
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
