/*
 * Tests the M32 header code at three levels: fixed bytes at known positions, a full layout table
 * compared in both directions, and the level helpers at their limits. The layout test describes
 * each field as a Field, whose closures fill a header and give the bytes expected in the file. Its
 * offsets are spelled out as numbers, so a wrong constant in the code under test can't hide behind
 * the same constant here.
 */
#include "texture/m32_header.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace m8 {
namespace {

// Only the top byte needs the cast: the others are promoted to int and shifted by at most 16,
// which can't reach the sign bit.
uint32_t le32(const M32HeaderBytes& raw, size_t at) {
  return raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 | static_cast<uint32_t>(raw[at + 3]) << 24;
}

TEST(M32Header, EveryFieldAtItsOffsetAndBack) {
  M32Header h;
  h.version = 4;
  for (int i = 0; i < 128; ++i) h.name[i] = static_cast<uint8_t>('a' + i % 26);  // full: no NUL
  h.altName[0] = 'b';
  h.animName[0] = 'c';
  h.damageName[127] = 'd';
  for (int i = 0; i < 16; ++i) {
    h.width[i] = 100 + i;
    // The top bit is set to show that heights survive as unsigned values.
    h.height[i] = 0x80000000u + i;
    h.offset[i] = 0x01020304u + i;
  }
  h.flags = -1;
  h.contents = 2;
  h.value = 3;
  h.scaleX = 1.0f;
  h.scaleY = -2.5f;
  h.mipScale = 7;
  h.detailName[0] = 'e';
  h.detailScaleX = 0.5f;
  h.detailScaleY = 0.25f;
  h.detailU = 8.0f;
  h.detailV = 16.0f;
  h.detailAlpha = 1.5f;
  h.detailSrcBlend = 9;
  h.detailDstBlend = 10;
  h.reserved[0] = 0x11;
  h.reserved[79] = 0x22;

  const M32HeaderBytes raw = writeM32Header(h);
  EXPECT_EQ(le32(raw, 0), 4u);
  EXPECT_EQ(raw[4 + 127], 'a' + 127 % 26);
  EXPECT_EQ(raw[132], 'b');
  EXPECT_EQ(raw[260], 'c');
  EXPECT_EQ(raw[388 + 127], 'd');
  EXPECT_EQ(le32(raw, 516), 100u);
  // Slot 15 sits 4 * 15 = 60 bytes into the width array and holds 100 + 15 = 115.
  EXPECT_EQ(le32(raw, 516 + 60), 115u);
  EXPECT_EQ(le32(raw, 580), 0x80000000u);
  EXPECT_EQ(le32(raw, 644 + 4), 0x01020305u);
  EXPECT_EQ(le32(raw, 708), 0xFFFFFFFFu);
  EXPECT_EQ(le32(raw, 712), 2u);
  EXPECT_EQ(le32(raw, 716), 3u);
  EXPECT_EQ(le32(raw, 720), 0x3F800000u);  // 1.0f
  EXPECT_EQ(le32(raw, 724), 0xC0200000u);  // -2.5f
  EXPECT_EQ(le32(raw, 728), 7u);
  EXPECT_EQ(raw[732], 'e');
  EXPECT_EQ(le32(raw, 860), 0x3F000000u);  // 0.5f
  EXPECT_EQ(le32(raw, 876), 0x3FC00000u);  // 1.5f
  EXPECT_EQ(le32(raw, 880), 9u);
  EXPECT_EQ(le32(raw, 884), 10u);
  EXPECT_EQ(raw[888], 0x11);
  EXPECT_EQ(raw[967], 0x22);

  const M32Header back = readM32Header(raw);
  // Comparing encoded bytes covers all fields at once, without needing an equality operator on
  // M32Header.
  EXPECT_EQ(writeM32Header(back), raw);
  EXPECT_EQ(back.name, h.name);
  EXPECT_EQ(back.height[0], 0x80000000u);
  EXPECT_EQ(back.scaleY, -2.5f);
  EXPECT_EQ(back.flags, -1);
}

// The header as the format lays it out, field by field, written here from
// the format and not from the code's own offsets: where each field starts,
// and how one header's value of it is stored (little-endian, floats as
// their IEEE 754 bits, names as their 128 bytes).
struct Field {
  std::string name;
  size_t offset;
  std::function<void(M32Header&, uint32_t)> fill;  // gives the field a value of its own
  std::function<std::vector<uint8_t>(const M32Header&)> stored;
};

std::vector<uint8_t> le32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Describes a four-byte number. The member pointer is captured, so one template serves int32_t and
// float fields alike, and bit_cast refuses to compile for a type of another size.
template <class T>
Field scalar(std::string name, size_t offset, T M32Header::*member) {
  return {std::move(name), offset,
          [member](M32Header& h, uint32_t seed) {
            if constexpr (std::is_same_v<T, float>) {
              h.*member = 1.5f + static_cast<float>(seed);
            } else {
              // The multiplier changes several bytes per seed, so misplaced or reordered bytes
              // show up. Seed 1 gives 0x81010203, which is negative once stored as int32_t.
              h.*member = static_cast<T>(0x81000000u + seed * 0x00010203u);
            }
          },
          [member](const M32Header& h) { return le32Bytes(std::bit_cast<uint32_t>(h.*member)); }};
}

template <size_t N>
Field bytes(std::string name, size_t offset, std::array<uint8_t, N> M32Header::*member) {
  return {std::move(name), offset,
          [member](M32Header& h, uint32_t seed) {
            // The step of 7 is odd, so the values in an array of up to 256 bytes are all different
            // and a copy shifted by one byte is noticed. Seed 2 starts with 2 * 29 + 1 = 59, then
            // 66.
            for (size_t i = 0; i < N; ++i) (h.*member)[i] = static_cast<uint8_t>(seed * 29 + i * 7 + 1);
          },
          [member](const M32Header& h) { return std::vector<uint8_t>((h.*member).begin(), (h.*member).end()); }};
}

// Treats one array slot as a field of its own, so a failure names the exact slot. For width, slot
// 15 becomes "width[15]" at 516 + 60 = 576.
Field element(std::string name, size_t offset, std::array<uint32_t, 16> M32Header::*member, size_t i) {
  return {name + "[" + std::to_string(i) + "]", offset + 4 * i,
          [member, i](M32Header& h, uint32_t seed) { (h.*member)[i] = 0x90000000u + seed * 0x00030507u; },
          [member, i](const M32Header& h) { return le32Bytes((h.*member)[i]); }};
}

// The order of the list matters only for the seeds, which come from the position: version gets 1,
// name gets 2, and height[0] gets 5 + 16 + 1 = 22. A new field needs an entry here, or the byte
// ownership check in the test fails.
std::vector<Field> m32Layout() {
  std::vector<Field> f = {
      scalar("version", 0, &M32Header::version),
      bytes("name", 4, &M32Header::name),
      bytes("altName", 132, &M32Header::altName),
      bytes("animName", 260, &M32Header::animName),
      bytes("damageName", 388, &M32Header::damageName),
  };
  for (size_t i = 0; i < 16; ++i) f.push_back(element("width", 516, &M32Header::width, i));
  for (size_t i = 0; i < 16; ++i) f.push_back(element("height", 580, &M32Header::height, i));
  for (size_t i = 0; i < 16; ++i) f.push_back(element("offset", 644, &M32Header::offset, i));
  const std::vector<Field> rest = {
      scalar("flags", 708, &M32Header::flags),
      scalar("contents", 712, &M32Header::contents),
      scalar("value", 716, &M32Header::value),
      scalar("scaleX", 720, &M32Header::scaleX),
      scalar("scaleY", 724, &M32Header::scaleY),
      scalar("mipScale", 728, &M32Header::mipScale),
      bytes("detailName", 732, &M32Header::detailName),
      scalar("detailScaleX", 860, &M32Header::detailScaleX),
      scalar("detailScaleY", 864, &M32Header::detailScaleY),
      scalar("detailU", 868, &M32Header::detailU),
      scalar("detailV", 872, &M32Header::detailV),
      scalar("detailAlpha", 876, &M32Header::detailAlpha),
      scalar("detailSrcBlend", 880, &M32Header::detailSrcBlend),
      scalar("detailDstBlend", 884, &M32Header::detailDstBlend),
      bytes("reserved", 888, &M32Header::reserved),
  };
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

// Every field, each with a value no other field has, against a header put
// together byte by byte from the layout: a field written or read at another
// field's place (two of them swapped, say) fails here by name.
TEST(M32Header, EveryFieldIsAtTheOffsetTheFormatGives) {
  const std::vector<Field> layout = m32Layout();
  M32Header h;
  // Seeds start at 1 and follow the position in the layout.
  for (size_t k = 0; k < layout.size(); ++k) layout[k].fill(h, static_cast<uint32_t>(k + 1));

  std::vector<uint8_t> byHand(M32_HEADER_SIZE, 0);
  std::vector<int> owners(M32_HEADER_SIZE, 0);
  for (const Field& f : layout) {
    const std::vector<uint8_t> v = f.stored(h);
    // Stops the test before the copy below could write past the end of byHand.
    ASSERT_LE(f.offset + v.size(), byHand.size()) << f.name;
    std::copy(v.begin(), v.end(), byHand.begin() + static_cast<std::ptrdiff_t>(f.offset));
    // Counts how many fields claim each byte: 0 would mean a gap in the layout, 2 an overlap.
    for (size_t i = 0; i < v.size(); ++i) ++owners[f.offset + i];
  }
  // The layout itself: every one of the 968 bytes belongs to one field.
  for (size_t i = 0; i < owners.size(); ++i) ASSERT_EQ(owners[i], 1) << "byte " << i;

  const M32HeaderBytes written = writeM32Header(h);
  // Reads the hand-built bytes instead of the writer's output. If reader and writer shared the
  // same wrong offset, a plain round trip would still succeed.
  const M32Header read = readM32Header(byHand);
  for (const Field& f : layout) {
    const std::vector<uint8_t> want = f.stored(h);
    const std::vector<uint8_t> at(written.begin() + static_cast<std::ptrdiff_t>(f.offset),
                                  written.begin() + static_cast<std::ptrdiff_t>(f.offset + want.size()));
    EXPECT_EQ(at, want) << f.name << " is not written at " << f.offset;
    EXPECT_EQ(f.stored(read), want) << f.name << " is not read from " << f.offset;
  }
  EXPECT_TRUE(std::equal(written.begin(), written.end(), byHand.begin()));
}

TEST(M32Header, ShortFileReadsAsZeros) {
  // Five bytes cover the version and the first letter of the name; the remaining 963 come from the
  // zero fill.
  const uint8_t few[] = {4, 0, 0, 0, 'n'};
  const M32Header h = readM32Header(few);
  EXPECT_EQ(h.version, 4);
  EXPECT_EQ(h.name[0], 'n');
  EXPECT_EQ(h.width[0], 0u);
  EXPECT_EQ(countM32Levels(h), 0);
}

TEST(CountM32Levels, StopsAtTheFirstSlotWithAZero) {
  // Each slot gets 1 in all three arrays, so a test case only has to clear the value it is about.
  auto filled = [] {
    M32Header h;
    for (int i = 0; i < 16; ++i) h.width[i] = h.height[i] = h.offset[i] = 1;
    return h;
  };
  EXPECT_EQ(countM32Levels(filled()), 16);
  M32Header noHeight = filled();
  noHeight.height[0] = 0;
  EXPECT_EQ(countM32Levels(noHeight), 0);
  M32Header noOffset = filled();
  noOffset.offset[6] = 0;
  // Two zero slots in a row check that the first one decides the count.
  noOffset.offset[7] = 0;
  EXPECT_EQ(countM32Levels(noOffset), 6);
}

TEST(M32Levels, RowOffsetsAndBoundsCheck) {
  M32Header h;
  h.width[0] = 3;
  h.height[0] = 2;
  h.offset[0] = 968;
  // Row 1 starts one row of 3 pixels * 4 bytes after the level's offset.
  EXPECT_EQ(m32LevelRowOffset(h, 0, 1), 968u + 12u);
  EXPECT_EQ(m32LevelBytes(h, 0), 24u);
  // A level of 3 * 2 * 4 = 24 bytes may end exactly at the end of the file; one byte less and it
  // no longer fits.
  EXPECT_TRUE(m32LevelInsideFile(h, 0, 968 + 24));
  EXPECT_FALSE(m32LevelInsideFile(h, 0, 968 + 23));

  struct Bad {
    uint32_t w, hh, off;
  };
  // Sizes beyond 32767 (or "negative" as signed), and offsets whose level runs past the file.
  const Bad bad[] = {{0, 2, 968}, {32768, 1, 968}, {0xFFFFFFFFu, 1, 968}, {1, 0x80000000u, 968},
                     {1, 1, 0}, {1, 1, 0xFFFFFFFFu}, {16, 16, 1000}};
  // The file is 2000 bytes long in each case. The 16 by 16 level needs 1024 bytes from 1000 and
  // would end at 2024. Offset 0xFFFFFFFF plus 4 bytes would wrap to 3 in 32-bit arithmetic and
  // seem to fit, so that case depends on the 64-bit sum.
  for (const Bad& b : bad) {
    M32Header x;
    x.width[0] = b.w;
    x.height[0] = b.hh;
    x.offset[0] = b.off;
    EXPECT_FALSE(m32LevelInsideFile(x, 0, 2000)) << b.w << "x" << b.hh << "@" << b.off;
  }
  // Index 16 is one past the last slot and has to be refused before the arrays are read.
  EXPECT_FALSE(m32LevelInsideFile(h, 16, 2000));
}

}  // namespace
}  // namespace m8
