/*
 * Checks how applyFields copies a TextureFields value into an M8 or M32 header. fromM32 builds the
 * source as an M32 header, and the tests read back the filled header and the returned ReadFailure,
 * which is empty on success. Going from M32 to M8, a name must fit the 32-byte field unless an
 * option replaces it. Going from M32 to M32, even bytes after a NUL are kept, while the target
 * keeps its own levels.
 */
#include "pipeline/texture_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace m8 {
namespace {

template <size_t N>
std::string text(const std::array<uint8_t, N>& field) {
  return std::string(field.begin(), field.end());
}

TextureFields fromM32(const std::string& name, const std::string& anim) {
  TextureFields f;
  f.from = TextureFields::From::kPicture;
  f.header.version = M32_VERSION;
  // Copies the bytes without a NUL and without a bounds check, so a name passed in must fit the
  // M32 field, which is longer than M8's 32 bytes.
  std::memcpy(f.header.m32.name.data(), name.data(), name.size());
  std::memcpy(f.header.m32.animName.data(), anim.data(), anim.size());
  f.header.m32.flags = -2;
  f.header.m32.value = 7;
  return f;
}

TEST(TextureFields, AnM32sNamesGoIntoAnM8WholeOrNotAtAll) {
  OptionSet options;
  M8Header h;
  EXPECT_EQ(applyFields(h, fromM32(std::string(32, 'n'), "a"), options, "own.m8"), ReadFailure{});
  EXPECT_EQ(text(h.name), std::string(32, 'n')) << "32 bytes fill the field, no NUL";
  // The signed -2 keeps its bits when it becomes unsigned: 0xFFFFFFFE.
  EXPECT_EQ(h.flags, 0xFFFFFFFEu);
  EXPECT_EQ(h.value, 7u);

  const ReadFailure tooLong = applyFields(h, fromM32(std::string(33, 'n'), "a"), options, "own.m8");
  ASSERT_EQ(tooLong.size(), 2u);
  EXPECT_EQ(tooLong[0], "Name of MipMap is too long (should not exceed 32 chars).");
  const ReadFailure animTooLong = applyFields(h, fromM32("n", std::string(40, 'a')), options, "own.m8");
  ASSERT_FALSE(animTooLong.empty());
  EXPECT_EQ(animTooLong[0], "Animation name is too long (should not exceed 32 chars).");

  // -N and -A take the place of the fields, so their length does not matter.
  options.alternatePath = "tex/";
  options.nextAnimName = "next";
  M8Header given;
  EXPECT_EQ(applyFields(given, fromM32(std::string(33, 'n'), std::string(40, 'a')), options, "tex/own.m8"),
            ReadFailure{});
  // The explicit length 11 keeps the NUL in the expected text: 10 characters of path and the
  // terminator.
  EXPECT_EQ(text(given.name).substr(0, 11), std::string("tex/own.m8\0", 11));
  EXPECT_EQ(text(given.animName).substr(0, 5), std::string("next\0", 5));
  EXPECT_EQ(given.value, 7u) << "the other fields still come from the text";
}

TEST(TextureFields, AnM32FromAnM32KeepsEveryFieldButItsLevels) {
  // The literal turns into a std::string only up to its NUL, so the name is just "a" here and the
  // byte after the NUL has to be set by hand.
  TextureFields f = fromM32("a\0b", "c");
  f.header.m32.name[2] = 'b';  // a byte after the NUL, kept within a kind
  f.header.m32.scaleY = -3.0f;
  f.header.m32.reserved[79] = 9;
  f.header.m32.width[0] = 99;  // a text never gives levels, nor are they taken
  M32Header h;
  h.version = M32_VERSION;
  h.width[0] = 4;
  h.height[0] = 2;
  h.offset[0] = M32_HEADER_SIZE;
  EXPECT_EQ(applyFields(h, f, OptionSet{}, "own.m32"), ReadFailure{});
  EXPECT_EQ(h.name[2], 'b');
  EXPECT_EQ(h.scaleY, -3.0f);
  EXPECT_EQ(h.reserved[79], 9);
  EXPECT_EQ(h.width[0], 4u);
  EXPECT_EQ(h.offset[0], uint32_t(M32_HEADER_SIZE));
}

}  // namespace
}  // namespace m8
