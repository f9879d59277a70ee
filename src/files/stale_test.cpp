#include "files/stale.h"

#include <gtest/gtest.h>

#include "files/file.h"

namespace m8 {
namespace {

TEST(TempFileOwner, RecognisesOnlyTheProgramsOwnNames) {
  EXPECT_EQ(tempFileOwner(tempNameFor("brick.bmp", 1234, 0)), 1234);
  EXPECT_EQ(tempFileOwner(tempNameFor("dir/brick.m8", 77, 3).substr(4)), 77);
  EXPECT_EQ(tempFileOwner(".a.b.m8tool-5.tmp"), 5);
  EXPECT_FALSE(tempFileOwner("brick.m8tool-5.tmp"));     // not hidden
  EXPECT_FALSE(tempFileOwner(".brick.m8tool-x5.tmp"));
  EXPECT_FALSE(tempFileOwner(".brick.m8tool-5.tmp.bak"));
  EXPECT_FALSE(tempFileOwner(".brick.m8tool-5-.tmp"));
  EXPECT_FALSE(tempFileOwner(".m8tool-5.tmp"));          // no name before the tag
}

}  // namespace
}  // namespace m8
