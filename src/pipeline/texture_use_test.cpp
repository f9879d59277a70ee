/*
 * Checks the sorting of game paths against a table of cases, then the joining of a source's name
 * with the path below it.
 */
#include "pipeline/texture_use.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

// The last row is the empty path, which has no elements at all and must fall to kAnySize.
TEST(TextureUse, ByTheFoldersAndTheNameOfTheGamePath) {
  const struct {
    const char* path;
    TextureUse use;
  } cases[] = {
      {"base/textures/Canyon/canyon09.m8", TextureUse::kWorld},
      {"Htic2-0.pak/TEXTURES/andoria/+0button3.m8", TextureUse::kWorld},
      {"textures/x.m32", TextureUse::kWorld},
      {"base\\textures\\x.m8", TextureUse::kWorld},
      {"base/pics/misc/logo.m8", TextureUse::kInterface},
      {"base/Book/page1.m32", TextureUse::kInterface},
      {"base/players/corvus/corvus_i.m8", TextureUse::kInterface},
      {"base/models/items/key_I.m32", TextureUse::kInterface},
      {"base/models/monsters/ogle/!skin.m8", TextureUse::kAnySize},
      {"base/sprites/fire.m32", TextureUse::kAnySize},
      {"base/skins/hero_i2.m8", TextureUse::kAnySize},    // the name ends in _i2
      {"base/texturesx/a.m8", TextureUse::kAnySize},      // a folder must be named so
      {"base/models/textures.m8", TextureUse::kAnySize},  // a name is no folder
      {"base/models/pics.m8", TextureUse::kAnySize},
      {"", TextureUse::kAnySize},
  };
  // The path is printed with a failure, and the loop goes on to the remaining rows.
  for (const auto& c : cases) EXPECT_EQ(textureUseOf(c.path), c.use) << c.path;
}

TEST(TextureUse, AnOriginalsPathCountsItsSourcesOwnName) {
  OriginalPlace loose;
  // This path alone names no "textures" folder and would count as kAnySize; the source's name in
  // front is what makes it a wall.
  loose.below = "Canyon/canyon09.m8";
  loose.sourceName = "textures";  // -Tbase/textures
  EXPECT_EQ(gamePathOf(loose), "textures/Canyon/canyon09.m8");
  EXPECT_EQ(textureUseOf(gamePathOf(loose)), TextureUse::kWorld);
  OriginalPlace packed;
  packed.below = "pics/logo.m8";
  // An archive's name is just one more folder in front, so the "pics" behind it decides.
  packed.sourceName = "Htic2-0.pak";
  EXPECT_EQ(textureUseOf(gamePathOf(packed)), TextureUse::kInterface);
}

}  // namespace
}  // namespace m8
