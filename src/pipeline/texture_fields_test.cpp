#include "pipeline/texture_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pipeline/texture_kinds.h"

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

// The sources of the fields, the first there winning: an original of the
// kind made, the picture's text, an original of the other kind, nothing.
TEST(FieldOrder, TheFirstSourceThereGivesTheFields) {
  using From = TextureFields::From;
  constexpr int32_t kM8 = M8_VERSION_8BIT, kM32 = M32_VERSION, kNo = 0;
  const struct {
    int32_t made, text, original;
    From from;
    int32_t fieldsOf;
  } cases[] = {
      {kM32, kM32, kM8, From::kPicture, kM32},  // an M32's text over an M8 original
      {kM32, kM8, kM8, From::kPicture, kM8},    // a text of the other kind still before such an original
      {kM8, kM32, kM32, From::kPicture, kM32},
      {kM32, kM32, kM32, From::kOriginal, kM32},
      {kM8, kM32, kM8, From::kOriginal, kM8},   // the kind made's original over any text
      {kM32, kNo, kM8, From::kOriginal, kM8},   // no text: the other kind's original
      {kM8, kM8, kNo, From::kPicture, kM8},
      {kM8, kNo, kNo, From::kNone, kNo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("made " + std::to_string(c.made) + ", text " + std::to_string(c.text) + ", original " +
                 std::to_string(c.original));
    HeaderText text, original;
    text.version = c.text;
    text.m8.flags = 1;
    original.version = c.original;
    original.m8.flags = 2;
    TextureFields fields;
    chooseFields(fields, c.made, c.text ? &text : nullptr, c.original ? &original : nullptr, "base/a.m8");
    EXPECT_EQ(fields.from, c.from);
    EXPECT_EQ(fields.header.version, c.fieldsOf);
    if (c.from != From::kNone) {
      EXPECT_EQ(fields.header.m8.flags, c.from == From::kPicture ? 1u : 2u);
    }
    EXPECT_EQ(fields.originalShown, c.from == From::kOriginal ? "base/a.m8" : "") << "shown only when it gives them";
  }
}

TEST(FieldOrder, TheKindIsTheFirstOneNamed) {
  const TextureKind* m8 = textureKindOfVersion(M8_VERSION_8BIT);
  const TextureKind* m32 = textureKindOfVersion(M32_VERSION);
  EXPECT_EQ(kindMade({}), nullptr) << "the caller takes -M's default";
  EXPECT_EQ(kindMade({m8, m32, m32, m32}), m8) << "-M typed";
  EXPECT_EQ(kindMade({nullptr, m32, m8, m8}), m32) << "the picture's name";
  EXPECT_EQ(kindMade({nullptr, nullptr, m32, m8}), m32) << "the header text";
  EXPECT_EQ(kindMade({nullptr, nullptr, nullptr, m32}), m32) << "the original";
}

}  // namespace
}  // namespace m8
