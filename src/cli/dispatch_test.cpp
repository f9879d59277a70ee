/*
 * Checks that the extension of the specification, whatever its letter case, sets the run's
 * direction.
 */
#include "cli/dispatch.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(Direction, PicturesToM8ByTheLastExtension) {
  EXPECT_TRUE(picturesToM8("x/*.pcx"));
  EXPECT_TRUE(picturesToM8("A.BMP"));
  EXPECT_TRUE(picturesToM8("b.Tga"));
  EXPECT_TRUE(picturesToM8("c.wal"));
  EXPECT_TRUE(picturesToM8("d.png"));
  EXPECT_FALSE(picturesToM8("*.*"));
  EXPECT_FALSE(picturesToM8("e.m8"));
  // A bare name without a dot has no extension.
  EXPECT_FALSE(picturesToM8("bmp"));
}

}  // namespace
}  // namespace m8
