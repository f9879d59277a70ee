/*
 * Encodes code points and decodes them again, then checks that malformed input gives -1 and moves
 * on one byte.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(Utf8, RoundTripsAndRefusesWhatIsNotUtf8) {
  // These cover each encoded length, from one byte for A to four for U+1F600.
  for (char32_t cp : {U'A', U'é', U'─', U'■', U'\U0001F600'}) {
    std::string s;
    appendUtf8(s, cp);
    size_t i = 0;
    EXPECT_EQ(decodeUtf8(s, i), static_cast<int32_t>(cp));
    EXPECT_EQ(i, s.size());
  }
  struct Bad {
    const char* bytes;
  };
  for (const char* bad : {"\xff", "\xc0\xaf" /* overlong "/" */, "\xed\xa0\x80" /* surrogate */,
                          "\xe2\x94" /* cut short */, "\xc3(" /* no continuation */}) {
    std::string_view s(bad);
    size_t i = 0;
    EXPECT_EQ(decodeUtf8(s, i), -1) << bad;
    EXPECT_EQ(i, 1u);
  }
}

}  // namespace
}  // namespace m8
