#include "files/file_ops.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace m8 {
namespace {

// Names in the order a folder is listed in with -S: the same on every
// system, and the same for any two names whichever way round they are asked.
TEST(NamesInOrder, LettersWithoutTheirCaseThenTheNamesOwnBytes) {
  const std::vector<std::string> ordered = {
      "",     "0.m8",  "[",     "_under", "`",  "A",    "a",  "a.m8", "AB",   "ab",         "B",
      "b.m8", "Wall",  "wall",  "wall1",  "WALL2", "x_", "xa", "z",    "Z9",  "{",          "\x7f",
      "\xc3\x89", "\xc3\xa9",
  };
  for (size_t i = 0; i < ordered.size(); ++i) {
    for (size_t j = 0; j < ordered.size(); ++j) {
      EXPECT_EQ(namesInOrder(ordered[i], ordered[j]), i < j) << "\"" << ordered[i] << "\" and \"" << ordered[j] << "\"";
    }
  }
}

TEST(MatchWildcard, FollowsTheDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*.M8", "brick.m8", true},
      {"*.m8", "BRICK.M8", true},
      {"*.M8", "brick.m8x", false},
      {"*.M8", "brick.pcx", false},
      {"*.M8", "m8", false},
      {"*.*", "README", true},  // with or without a dot
      {"*.*", "a.b.c", true},
      {"*.*", "", true},
      {"*", "noext", true},
      {"*", "a.b", true},
      {"README.*", "readme", true},
      {"README.*", "readme.txt", true},
      {"README.*", "readmex", false},
      {"B?B.M8", "bob.m8", true},
      {"B?B.M8", "bb.m8", false},  // "?" inside a name takes one character
      {"B?B.M8", "boob.m8", false},
      {"FILE?.M8", "file.m8", true},  // before a dot it may take none
      {"FILE?.M8", "file1.m8", true},
      {"FILE?.M8", "file12.m8", false},
      {"FILE??.M8", "file1.m8", true},
      {"A?", "a", true},  // at the end it may take none
      {"A?", "ab", true},
      {"A?", "abc", false},
      {"?", "", true},
      {"?.M8", "\xc3\xa9.m8", true},  // one UTF-8 character is one "?"
      {"A?C", "a\xc3\xa9" "c", true},
      {"A?C", "a\xc3\xa9\xc3\xa9" "c", false},
      {"?.M8", "\xff.m8", true},  // a byte that is not UTF-8 counts as one
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9.m8", true},
      {"\xc3\x89*", "\xc3\xa9t\xc3\xa9.m8", false},  // only A-Z fold
      {"*X*", "abc", false},
      {"*B*", "abc", true},
      {"A*B*C", "aXXbYYc", true},
      {"A*B*C", "aXXcYYb", false},
      {"brick.m8", "BRICK.M8", true},
      {"", "", true},
      {"", "a", false},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchWildcard(c.pattern, c.name), c.match)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

}  // namespace
}  // namespace m8
