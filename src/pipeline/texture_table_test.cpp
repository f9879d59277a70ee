/*
 * Checks the table's rows, float text, set fields and animation lengths on headers built in
 * memory, without files. Most row checks go through byColumn, which pairs the header row with a
 * texture's row, so they name a column and don't depend on its position. The helpers listed and
 * framed fill a texture, and put writes text into a fixed-size name field.
 */
#include "pipeline/texture_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace m8 {
namespace {

// Splits a row back into its cells, after checking that it is closed by a line end and taking that
// off.
std::vector<std::string> cells(const std::string& row) {
  EXPECT_TRUE(!row.empty() && row.back() == '\n');
  std::vector<std::string> out;
  std::stringstream in(row.substr(0, row.size() - 1));
  std::string cell;
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  // getline yields nothing after a final tab, so an empty last cell is added by hand. Without it
  // an M32 row, whose palette cell is empty, would come out one cell short.
  if (!row.empty() && row[row.size() - 2] == '\t') out.emplace_back();
  return out;
}

// The cells of a row by the header row's names.
std::map<std::string, std::string> byColumn(const ListedTexture& t) {
  const std::vector<std::string> names = cells(tableHeaderRow());
  const std::vector<std::string> values = cells(tableRow(t));
  EXPECT_EQ(names.size(), values.size());
  std::map<std::string, std::string> out;
  // Two columns of the same name would overwrite each other here; HeaderRowNamesEveryFieldOnce is
  // the test that rules this out for the names it lists.
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) out[names[i]] = values[i];
  return out;
}

ListedTexture listed(std::string path, std::string kind, std::optional<M8Header> m8h,
                     std::optional<M32Header> m32h, int ratios, std::string frames = "", std::string error = "") {
  ListedTexture t;
  t.path = std::move(path);
  t.kind = std::move(kind);
  t.m8 = std::move(m8h);
  t.m32 = std::move(m32h);
  t.ratios = ratios;
  t.frames = std::move(frames);
  t.error = std::move(error);
  return t;
}

// Copies at most N bytes and leaves the rest of the field as it was, so a text of N bytes or more
// ends without a NUL.
template <size_t N>
void put(std::array<uint8_t, N>& field, std::string_view text) {
  std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
}

TEST(TextureTable, HeaderRowNamesEveryFieldOnce) {
  const std::vector<std::string> names = cells(tableHeaderRow());
  for (const char* name : {"path", "kind", "error", "ratios", "frames", "version", "name", "altName", "animName",
                           "damageName", "flags", "contents", "value", "scaleX", "scaleY", "mipScale",
                           "detailName", "detailScaleX", "detailScaleY", "detailU", "detailV", "detailAlpha",
                           "detailSrcBlend", "detailDstBlend", "reserved", "width1", "width16", "height16",
                           "offset1", "offset16", "palette"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }
  // Five columns of the texture's own, 20 single header fields, three level tables of 16 slots
  // each, and the palette: 74 in all.
  EXPECT_EQ(names.size(), 5u + 20u + 48u + 1u);
}

TEST(TextureTable, M8RowWritesEachFieldByItsRule) {
  M8Header h;
  h.version = 2;
  put(h.name, "textures/palace/+0button3.m8");
  put(h.animName, "=sum(a1)");
  h.width[0] = 64;
  h.height[0] = 32;
  h.offset[0] = 1040;
  h.flags = 0x80000010;
  h.contents = 1;
  // Above the largest signed 32-bit number, so the cell would show a negative value if the field
  // were written as signed.
  h.value = 4000000000u;
  // Only the last of the 768 bytes is set. The cell must still hold all 1536 digits, and its last
  // four are bytes 766 and 767: 00 and AB.
  h.palette[767] = 0xAB;
  const ListedTexture t = listed("base/textures/palace/+0button3.m8", "M8", h, std::nullopt, 1, "3");
  auto row = byColumn(t);
  EXPECT_EQ(row["path"], "base/textures/palace/+0button3.m8");
  EXPECT_EQ(row["kind"], "M8");
  EXPECT_EQ(row["error"], "");
  EXPECT_EQ(row["ratios"], "1");
  EXPECT_EQ(row["frames"], "3");
  EXPECT_EQ(row["version"], "2");
  EXPECT_EQ(row["name"], "textures/palace/+0button3.m8");
  EXPECT_EQ(row["animName"], "'=sum(a1)");
  EXPECT_EQ(row["flags"], "80000010");
  EXPECT_EQ(row["contents"], "00000001");
  EXPECT_EQ(row["value"], "4000000000");
  EXPECT_EQ(row["width1"], "64");
  EXPECT_EQ(row["height1"], "32");
  EXPECT_EQ(row["offset1"], "1040");
  EXPECT_EQ(row["width2"], "0");
  EXPECT_EQ(row["scaleX"], "");  // an M32 field
  EXPECT_EQ(row["altName"], "");
  EXPECT_EQ(row["palette"].size(), 1536u);
  EXPECT_EQ(row["palette"].substr(1532), "00AB");
}

TEST(TextureTable, M32RowWritesFloatsShortestAndNamesEscaped) {
  M32Header h;
  h.version = 4;
  // The length 14 takes in 13 bytes of text and the literal's closing NUL. The text ends in a
  // space, which must still be visible in the cell.
  put(h.name, std::string("tab\there\\ \xC3\xA9 ", 14));
  put(h.altName, "@alt");
  put(h.damageName, "-broken");
  // All bits set: the column must show the bit pattern FFFFFFFF and not -1, while value below
  // keeps its sign.
  h.flags = -1;
  h.contents = 0x20;
  h.value = -5;
  h.scaleX = 0.1f;
  h.scaleY = 1.0f / 3.0f;
  h.mipScale = -2;
  h.detailScaleX = 1e-45f;  // the smallest float
  h.detailScaleY = 3.4028235e38f;
  h.detailU = -0.0f;
  h.detailV = std::numeric_limits<float>::infinity();
  h.detailAlpha = 16777216.0f;
  h.detailSrcBlend = 6;
  h.reserved[0] = 1;
  h.width[15] = 1;
  h.offset[15] = 4000000000u;
  const ListedTexture t = listed("skins/+a.m32", "M32", std::nullopt, h, 0);
  auto row = byColumn(t);
  EXPECT_EQ(row["path"], "skins/+a.m32");  // only a cell's first character counts
  // The space inside the name stays as it is and the last one is written \x20. A backslash becomes
  // \x5C, so it cannot be mistaken for the start of an escape.
  EXPECT_EQ(row["name"], "tab\\x09here\\x5C \\xC3\\xA9\\x20");
  EXPECT_EQ(row["altName"], "'@alt");
  EXPECT_EQ(row["damageName"], "'-broken");
  EXPECT_EQ(row["flags"], "FFFFFFFF");
  EXPECT_EQ(row["contents"], "00000020");
  EXPECT_EQ(row["value"], "-5");
  EXPECT_EQ(row["scaleX"], "0.1");
  EXPECT_EQ(row["scaleY"], "0.33333334");
  EXPECT_EQ(row["mipScale"], "-2");
  EXPECT_EQ(row["detailScaleX"], "1e-45");
  EXPECT_EQ(row["detailScaleY"], "3.4028235e+38");
  // Negative zero keeps its sign, as the text must read back to the same float.
  EXPECT_EQ(row["detailU"], "-0");
  EXPECT_EQ(row["detailV"], "inf");
  // to_chars takes the shorter of plain and exponent notation: 16777216 stays plain, while
  // 3.4028235e+38 would need 39 digits.
  EXPECT_EQ(row["detailAlpha"], "16777216");
  EXPECT_EQ(row["detailSrcBlend"], "6");
  EXPECT_EQ(row["detailDstBlend"], "0");
  // One byte set is enough to have all 80 written, two digits each.
  EXPECT_EQ(row["reserved"].size(), 160u);
  EXPECT_EQ(row["reserved"].substr(0, 4), "0100");
  EXPECT_EQ(row["width16"], "1");
  EXPECT_EQ(row["offset16"], "4000000000");
  EXPECT_EQ(row["palette"], "");  // an M8 field
}

TEST(TextureTable, FloatCellsReadBackToTheSameBits) {
  // The patterns include the smallest and the largest finite float and the one just above 1, where
  // a digit too few would read back as a neighbour.
  for (const uint32_t bits : {0x00000001u, 0x3DCCCCCDu, 0x7F7FFFFFu, 0x3F800001u, 0x4B800001u, 0xC2F6E979u}) {
    float f;
    std::memcpy(&f, &bits, 4);
    const std::string text = floatCell(f);
    const float back = std::strtof(text.c_str(), nullptr);
    uint32_t backBits;
    // Comparing bits asks for the identical float, where == would accept 0 for -0.
    std::memcpy(&backBits, &back, 4);
    EXPECT_EQ(backBits, bits) << text;
    // Nine significant digits are enough for any float; with a sign, a point and an exponent such
    // as e-38 that makes 15 characters.
    EXPECT_LE(text.size(), 15u) << text;
  }
}

TEST(TextureTable, DamagedTextureRowHasItsErrorAndNoFields) {
  const ListedTexture t = listed("=bad.m8", "", std::nullopt, std::nullopt, 0, "", "not a Heretic II MipMap\tfile");
  const std::vector<std::string> row = cells(tableRow(t));
  ASSERT_EQ(row.size(), cells(tableHeaderRow()).size());
  EXPECT_EQ(row[0], "'=bad.m8");
  EXPECT_EQ(row[2], "not a Heretic II MipMap\\x09file");
  // Starts at the ratios cell: its count of 0 must not appear, because there is no header behind
  // it.
  for (size_t i = 3; i < row.size(); ++i) EXPECT_EQ(row[i], "") << i;
}

TEST(TextureTable, SetFieldsAreThoseNotZero) {
  M32Header h;
  h.version = 4;
  put(h.name, "skins/a.m32");
  put(h.animName, "b");
  h.contents = 8;
  h.scaleX = 1.0f;
  h.width[0] = 8;
  const ListedTexture t = listed("a.m32", "M32", std::nullopt, h, 1);
  // The version, the name and width1 are set as well, but their columns are kept out of this list.
  // The fields follow the column order.
  EXPECT_EQ(setFields(t), (std::vector<std::string>{"animName=b", "contents=00000008", "scaleX=1"}));
  EXPECT_TRUE(setFields(listed("x", "M8", M8Header{}, std::nullopt, 1)).empty());
}

// Makes an M8 texture in which only the path and the next frame's name matter to the chain.
ListedTexture framed(std::string path, std::string anim) {
  M8Header h;
  h.version = 2;
  put(h.animName, anim);
  return listed(std::move(path), "M8", h, std::nullopt, 1);
}

TEST(TextureTable, AnimationFramesFollowTheChain) {
  const std::vector<ListedTexture> textures = {
      framed("base/textures/fire/f1.m8", "fire/f2"),
      framed("base/pak0.pak/textures/Fire/F2.M8", "FIRE/f3"),  // letter case ignored
      framed("base\\textures\\fire\\f3.m8", "fire/f1"),        // back to the first: a loop of three
      framed("base/textures/lead.m8", "fire/f2"),              // into the loop: four met
      framed("base/textures/x/a.m8", "x/gone"),                // not listed
      framed("base/textures/y/a.m8", "y/b"),                   // the name leads to one that is lost
      framed("base/textures/y/b.m8", "y/gone"),
      framed("base/textures/still.m8", ""),                    // not animated
      framed("base/textures/self.m8", "self"),                 // its own next frame
      framed("base/mytextures/fire/f9.m8", ""),                // "textures" must begin a folder
      framed("base/textures/z.m8", "fire/f9"),
      framed("base/textures/end1.m8", "end2"),                 // a chain that ends
      framed("base/textures/end2.m8", ""),
  };
  // The chain from z.m8 is lost although an f9.m8 is listed: its path has the tails
  // "mytextures/fire/f9.m8" and "fire/f9.m8", but none that begins with "textures/". end1.m8
  // counts itself and end2.m8, which names no next frame.
  EXPECT_EQ(animationFrames(textures),
            (std::vector<std::string>{"3", "3", "3", "4", "?", "?", "?", "", "1", "", "?", "2", ""}));
}

}  // namespace
}  // namespace m8
