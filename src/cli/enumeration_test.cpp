#include "cli/enumeration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace m8 {
namespace {

TEST(LastIndexOf, Cases) {
  struct Case {
    const char* text;
    const char* pattern;
    int position;
  };
  const std::vector<Case> cases = {
      {"A\\B\\C", "\\", 4}, {"A\\", "\\", 2}, {"\\", "\\", 1},     {"abc", "", 0},
      {"a", "ab", 0},       {"", "a", 0},     {"", "", 0},         {"abcabc", "bc", 5},
      {"aaa", "aa", 2},     {"ABC", "b", 0},  {"x.m8.m8", ".", 5}, {"abc", "abc", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastIndexOf(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
  }
}

TEST(DirectoryPartOf, CutsAfterTheLastSlash) {
  EXPECT_EQ(directoryPartOf("C:/TEX/*.M8"), "C:/TEX/");
  EXPECT_EQ(directoryPartOf("*.M8"), "");
  EXPECT_EQ(directoryPartOf("/brick.m8"), "/");
  EXPECT_EQ(directoryPartOf("a/b/"), "a/b/");
#ifdef _WIN32
  EXPECT_EQ(directoryPartOf("C:\\TEX\\*.M8"), "C:\\TEX\\");  // either separator here
  EXPECT_EQ(directoryPartOf("C:*.M8"), "C:");
#else
  EXPECT_EQ(directoryPartOf("C:\\TEX\\*.M8"), "");  // a backslash is part of a name here
#endif
}

}  // namespace
}  // namespace m8
