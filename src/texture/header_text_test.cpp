/*
 * Checks the header text in both directions. Two builders fill an M8 and an M32 header with values
 * that are hard to carry: inner NULs, full fields, a blank at the end, NaNs, a negative zero. The
 * round trips encode these, look at chosen lines, decode and compare. The other tests read
 * handwritten text, damage a good text in one place at a time and expect the exact error, try
 * sizes on both sides of the limit, and read the shared fields.
 */
#include "texture/header_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>

namespace m8 {
namespace {

template <size_t N>
void put(std::array<uint8_t, N>& field, std::string_view bytes) {
  field.fill(0);
  // The copy has no bounds check, so bytes may hold at most N; what they do not reach stays NUL.
  std::memcpy(field.data(), bytes.data(), bytes.size());
}

M8Header everyM8Field() {
  M8Header h;
  h.version = M8_VERSION_8BIT;
  // The length is given because a view made from the plain literal would end at its first NUL: 15
  // characters, the NUL and 4 more make 20.
  put(h.name, std::string_view("Andoria/lbrick3\0junk", 20));
  for (int i = 0; i < 32; ++i) h.animName[i] = static_cast<uint8_t>(i * 8 + 1);  // full, every kind of byte
  // With the top bit set, the decimal tells unsigned from signed: 2147483680, where a signed field
  // would show a negative number.
  h.flags = 0x80000020u;
  h.contents = 8;
  h.value = 0xFFFFFFFFu;
  return h;
}

M32Header everyM32Field() {
  M32Header h;
  h.version = M32_VERSION;
  put(h.name, "textures/castle/lava1");
  // The length 13 counts 9 characters up to the blank, the three bytes after it and the literal's
  // own closing NUL, which the text drops as a trailing one.
  put(h.altName, std::string_view("alt\\name \0\x01\xff", 13));  // backslash, NUL then bytes
  for (int i = 0; i < 128; ++i) h.animName[i] = static_cast<uint8_t>('a' + i % 26);
  put(h.damageName, "with a blank at the end ");
  h.flags = -1;
  h.contents = 0x7FFFFFFF;
  h.value = -5;
  h.scaleX = 1.0f;
  h.scaleY = std::bit_cast<float>(0x7FC00001u);  // a NaN with a payload
  h.mipScale = 3;
  put(h.detailName, "detail/rock");
  // Compares equal to 0.0f as a float, so its sign is lost unless the bits are carried.
  h.detailScaleX = -0.0f;
  h.detailScaleY = std::numeric_limits<float>::infinity();
  h.detailU = std::bit_cast<float>(0xFF800123u);  // a signalling NaN
  h.detailV = 1e-40f;                             // subnormal
  h.detailAlpha = 0.5f;
  h.detailSrcBlend = 6;
  h.detailDstBlend = 7;
  for (size_t i = 0; i < h.reserved.size(); i += 7) h.reserved[i] = static_cast<uint8_t>(i + 1);
  return h;
}

TEST(HeaderText, M8FieldsComeBackBitForBit) {
  const M8Header h = everyM8Field();
  const std::string text = encodeHeaderText(h);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "version 00000002 2\nname Andoria/lbrick3\\x00junk\n");
  EXPECT_NE(text.find("\nflags 80000020 2147483680\n"), std::string::npos);
  HeaderText back;
  ASSERT_EQ(decodeHeaderText(text, &back), "");
  EXPECT_EQ(back.version, M8_VERSION_8BIT);
  EXPECT_EQ(back.m8.name, h.name);
  EXPECT_EQ(back.m8.animName, h.animName);
  EXPECT_EQ(back.m8.flags, h.flags);
  EXPECT_EQ(back.m8.contents, h.contents);
  EXPECT_EQ(back.m8.value, h.value);
  EXPECT_EQ(back.m8.palette, Palette{});
}

TEST(HeaderText, M32FieldsComeBackBitForBit) {
  M32Header h = everyM32Field();
  for (int i = 0; i < 16; ++i) h.width[i] = h.height[i] = h.offset[i] = 99;  // not carried
  const std::string text = encodeHeaderText(h);
  for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << int(c);
  EXPECT_NE(text.find("\naltName alt\\x5Cname \\x00\\x01\\xFF\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ndamageName with a blank at the end\\x20\n"), std::string::npos);
  EXPECT_NE(text.find("\nscaleY 7FC00001 nan\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nreserved \\x01"), std::string::npos);
  HeaderText back;
  ASSERT_EQ(decodeHeaderText(text, &back), "");
  ASSERT_EQ(back.version, M32_VERSION);
  M32Header expected = h;
  expected.width = expected.height = expected.offset = {};
  // Compared as written bytes, since a NaN is unequal even to itself and a negative zero equals a
  // positive one.
  EXPECT_EQ(writeM32Header(back.m32), writeM32Header(expected));
}

TEST(HeaderText, ReadsWhatPeopleAndOtherProgramsMayWrite) {
  // Any order, CR LF, blank lines, lower-case hex, no decimal, an empty string without its blank.
  const std::string text =
      "\r\nvalue 00000005\r\nanimName\r\nflags 0000002a what it means, 24 chars\r\ncontents 00000008\r\n"
      "name a\\x2fb\r\nversion 00000002\r\n\r\n";
  HeaderText back;
  ASSERT_EQ(decodeHeaderText(text, &back), "");
  EXPECT_EQ(back.m8.flags, 0x2Au);
  EXPECT_EQ(back.m8.value, 5u);
  // Reading up to a NUL works here because parseBytes zeroes what "a/b" leaves of the 32 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.m8.name.data())), "a/b");
  EXPECT_EQ(back.m8.animName, decltype(back.m8.animName){});
}

TEST(HeaderText, DamagedTextNamesTheField) {
  const std::string good = encodeHeaderText(everyM8Field());
  // Gives a changed copy of the good text. What is to be replaced must occur in it: otherwise the
  // expectation names it, and replace throws on the npos position.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  const std::string thirtyThree(33, 'x');
  // In the case of one hex digit, the character after the 3 is the backslash of the \x00 that
  // follows in the name, so the digit check refuses it, not the length check. The bare "contents"
  // has lost its blank too and so has an empty value.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "field version is missing"},
      {replaced("flags 80000020 2147483680\n", ""), "field flags is missing"},
      {good + "flags 00000000\n", "field flags is given twice"},
      {good + "scaleX 3F800000\n", "unknown field \"scaleX\""},
      {good + "\x01\x02 x\n", "unknown field \"\\x01\\x02\""},
      {replaced("flags 80000020", "flags 8000002"), "field flags: its value is not 8 hex digits"},
      {replaced("flags 80000020", "flags 800000200"), "field flags: its value is not 8 hex digits"},
      {replaced("flags 80000020", "flags 8000002G"), "field flags: its value is not 8 hex digits"},
      {replaced("contents 00000008 8", "contents"), "field contents: its value is not 8 hex digits"},
      {replaced("flags 80000020 2147483680", "flags 80000020 " + std::string(25, '9')),
       "field flags: the decimal after its 8 hex digits is longer than 24 characters"},
      {replaced("name Andoria", "name " + thirtyThree), "field name: its value is longer than its 32 bytes"},
      {replaced("lbrick3", "lbrick\\x3"), "field name: a backslash is not followed by x and two hex digits"},
      {replaced("lbrick3", "lbrick\\"), "field name: a backslash is not followed by x and two hex digits"},
      {replaced("lbrick3", "lbrick\\y33"), "field name: a backslash is not followed by x and two hex digits"},
      {replaced("version 00000002", "version 00000003"),
       "field version: 3 is no kind of MipMap (2 for M8, 4 for M32)"},
      // An M8 text read as an M32's lacks the M32's fields.
      {replaced("version 00000002", "version 00000004"), "field altName is missing"},
  };
  for (const auto& c : cases) {
    HeaderText back;
    // The decoder sets no version but 2 or 4, so 77 shows whether a failure wrote to the record.
    back.version = 77;
    EXPECT_EQ(decodeHeaderText(c.text, &back), c.error) << c.text;
    EXPECT_EQ(back.version, 77) << "left alone on failure";
  }
}

TEST(HeaderText, ATextOverSixteenKiBIsRefusedWhole) {
  // The longest text a header gives: every byte of the names and the
  // reserved bytes escaped, and the longest decimals.
  M32Header longest = everyM32Field();
  for (auto* field : {&longest.name, &longest.altName, &longest.animName, &longest.damageName, &longest.detailName}) {
    field->fill(0xFF);
  }
  longest.reserved.fill(0xFF);
  // INT32_MIN prints as 11 characters, the most a 32-bit decimal takes; the float below prints as
  // 15, with sign, nine digits, point and exponent.
  longest.flags = longest.contents = longest.value = INT32_MIN;
  longest.scaleX = longest.scaleY = -1.17549435e-38f;
  const std::string text = encodeHeaderText(longest);
  // The names and reserved bytes are 5 * 128 + 80 = 720 bytes, 2880 characters when escaped; the
  // field names and words must fit in the rest.
  EXPECT_LT(text.size(), 4000u);
  HeaderText back;
  EXPECT_EQ(decodeHeaderText(text, &back), "");
  EXPECT_EQ(writeM32Header(back.m32), writeM32Header(longest));

  // Up to the limit, blank lines are passed over; one byte more refuses the
  // text, with the limit named, before its lines are read.
  const std::string full = text + std::string(kHeaderTextMaxSize - text.size(), '\n');
  // Exactly 16384 characters still pass, as the limit itself is allowed.
  EXPECT_EQ(decodeHeaderText(full, &back), "");
  EXPECT_EQ(decodeHeaderText(full + "\n", &back),
            "it is longer than 16 KiB (16384 bytes), more than any MipMap header gives");
  // Nothing but line feeds would otherwise end in "field version is missing", so this error shows
  // that the size is tested first.
  EXPECT_EQ(decodeHeaderText(std::string(8 << 20, '\n'), &back), headerTextTooLong());
}

TEST(HeaderText, TheSharedFieldsEndAtTheFirstNul) {
  const SharedFields m8 = sharedFieldsOf(everyM8Field());
  // The bytes after the inner NUL travel in the text but are no part of the name given here.
  EXPECT_EQ(m8.name, "Andoria/lbrick3");
  EXPECT_EQ(m8.animName.size(), 32u) << "a full field has no NUL";
  EXPECT_EQ(m8.flags, 0x80000020u);
  const SharedFields m32 = sharedFieldsOf(everyM32Field());
  EXPECT_EQ(m32.animName.size(), 128u);
  EXPECT_EQ(m32.flags, 0xFFFFFFFFu);
  EXPECT_EQ(m32.value, static_cast<uint32_t>(-5));
}

}  // namespace
}  // namespace m8
