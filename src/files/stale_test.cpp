/*
 * Holds the name builder and the parser to each other: names from tempNameFor must give back their
 * process id, older forms must still parse, and near misses must give nothing.
 */
#include "files/stale.h"

#include <gtest/gtest.h>

#include "files/file.h"

namespace m8 {
namespace {

TEST(TempFileOwner, RecognisesOnlyTheProgramsOwnNames) {
  EXPECT_EQ(tempNameFor("brick.bmp", 1234, 0), ".m8tool-1234-0.tmp");
  EXPECT_EQ(tempNameFor("dir/brick.m8", 77, 3), "dir/.m8tool-77-3.tmp");
  EXPECT_EQ(tempFileOwner(tempNameFor("brick.bmp", 1234, 0)), 1234);
  // The parser wants a bare file name, so substr(4) takes off "dir/".
  EXPECT_EQ(tempFileOwner(tempNameFor("dir/brick.m8", 77, 3).substr(4)), 77);
  // As earlier versions named them: still recognised, for the stale clean-up.
  EXPECT_EQ(tempFileOwner(".a.b.m8tool-5.tmp"), 5);
  EXPECT_EQ(tempFileOwner(".brick.pcx.m8tool-5-2.tmp"), 5);
  EXPECT_FALSE(tempFileOwner("brick.m8tool-5.tmp"));     // not hidden
  EXPECT_FALSE(tempFileOwner("m8tool-5-0.tmp"));
  EXPECT_FALSE(tempFileOwner(".brick.m8tool-x5.tmp"));
  EXPECT_FALSE(tempFileOwner(".m8tool-x5-0.tmp"));
  EXPECT_FALSE(tempFileOwner(".brick.m8tool-5.tmp.bak"));
  EXPECT_FALSE(tempFileOwner(".m8tool-5-0.tmp.bak"));
  // A dash calls for a counter, so an empty one is refused with or without a name before the tag.
  EXPECT_FALSE(tempFileOwner(".brick.m8tool-5-.tmp"));
  EXPECT_FALSE(tempFileOwner(".m8tool-5-.tmp"));
  EXPECT_FALSE(tempFileOwner(".m8tool-5.tmp"));          // neither form
  EXPECT_FALSE(tempFileOwner("..m8tool-5.tmp"));
}

}  // namespace
}  // namespace m8
