#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace m8 {
namespace {

struct DirectoryCase {
  std::string path;
  size_t length;  // of the directory part
};

void expectDirectoryParts(const std::vector<DirectoryCase>& cases) {
  for (const DirectoryCase& c : cases) {
    EXPECT_EQ(directoryPartLength(c.path), c.length) << c.path;
  }
}

TEST(DirectoryPartLength, CutsAfterTheLastSlash) {
  expectDirectoryParts({
      {"", 0},
      {"brick.m8", 0},
      {"/", 1},
      {"tex/brick.m8", 4},
      {"tex/walls/", 10},
      {"/abs/tex/*.m8", 9},
      {"a.b/c", 4},  // a dot in a folder name is not the name's
  });
}

#ifdef _WIN32
TEST(DirectoryPartLength, WindowsBackslashesAndDrives) {
  expectDirectoryParts({
      {"C:\\TEX\\BRICK.M8", 7},
      {"C:\\TEX/walls\\*.m8", 13},  // the last of either kind
      {"tex\\walls/brick.m8", 10},
      {"C:*.M8", 2},
      {"c:brick.m8", 2},
      {"C:\\", 3},
      {"\\\\server\\share\\x.m8", 15},
      {"brick.m8:stream", 0},  // a colon past the drive is part of the name
      {"1:brick.m8", 0},
  });
  EXPECT_TRUE(isPathSeparator('\\'));
  EXPECT_TRUE(isPathSeparator('/'));
  EXPECT_FALSE(isPathSeparator(':'));
}
#else
TEST(DirectoryPartLength, BackslashAndColonAreOrdinaryCharactersHere) {
  expectDirectoryParts({
      {"C:\\TEX\\BRICK.M8", 0},
      {"tex/a\\b.m8", 4},
      {"C:*.M8", 0},
  });
  EXPECT_TRUE(isPathSeparator('/'));
  EXPECT_FALSE(isPathSeparator('\\'));
}
#endif

}  // namespace
}  // namespace m8
