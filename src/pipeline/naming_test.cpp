#include "pipeline/naming.h"

#include "platform/path.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(OutputPath, ExtensionFollowsTheInputsCase) {
  struct Case {
    const char* input;
    const char* ext;
    const char* expected;
  };
  const Case cases[] = {
      {"brick.m8", "BMP", "brick.bmp"},
      {"BRICK.M8", "BMP", "BRICK.BMP"},
      {"tex/Brick.m8", "PCX", "tex/Brick.pcx"},
      {"brick.bmp", "M8", "brick.m8"},
      {"Brick.Bmp", "M8", "Brick.M8"},
      {"dir.v2/brick", "BMP", "dir.v2/brick.bmp"},  // never cut inside the directory
      {"brick", "M8", "brick.m8"},
      {"a.b.m8", "TGA", "a.b.tga"},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected;
    // Where the system ignores case the new extension is always in capitals.
    if (!namesAreCaseSensitive()) expected = expected.substr(0, expected.rfind('.') + 1) + c.ext;
    EXPECT_EQ(outputPathFor(c.input, c.ext), expected) << c.input;
    // Inside an archive the names are those of a case-telling system everywhere.
    EXPECT_EQ(outputPathFor(c.input, c.ext, false), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace m8
