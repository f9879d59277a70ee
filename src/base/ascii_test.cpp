#include "base/ascii.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(Ascii, OnlyTheTwentySixLettersChangeCase) {
  // The bytes either side of each range of letters stay, and so do the
  // bytes of UTF-8 ("É" and "ÿ" are C3 89 and C3 BF, whose low bits look like letters).
  const std::string text = "@AZ[`az{ 09 \xC3\x89\xC3\xBF";
  EXPECT_EQ(upperAscii(text), "@AZ[`AZ{ 09 \xC3\x89\xC3\xBF");
  EXPECT_EQ(lowerAscii(text), "@az[`az{ 09 \xC3\x89\xC3\xBF");
  EXPECT_EQ(upperAscii('z'), 'Z');
  EXPECT_EQ(lowerAscii('Z'), 'z');
  EXPECT_EQ(lowerAscii('['), '[');
}

}  // namespace
}  // namespace m8
