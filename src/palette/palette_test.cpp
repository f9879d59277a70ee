/*
 * Checks the built-in palette, the remap table and the pixel mapping. The palette is compared with
 * known entries and encoded back to its text; the table tests then use it, or small made-up
 * palettes, to pin down exact matches, ties and the overwriting of old entries. The spinner test
 * runs a console over a string sink and looks at the final text.
 */
#include "palette/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "report/console.h"
#include "report/test_support.h"

namespace m8 {
namespace {

using fixture::FixedClock;
using fixture::StringSink;

struct Rgb {
  int r, g, b;
};

Rgb entry(const Palette& p, int k) { return {p[3 * k], p[3 * k + 1], p[3 * k + 2]}; }

// The casts keep only the low byte, so channels must already be in 0..255.
void setEntry(Palette& p, int k, Rgb c) {
  p[3 * k] = static_cast<uint8_t>(c.r);
  p[3 * k + 1] = static_cast<uint8_t>(c.g);
  p[3 * k + 2] = static_cast<uint8_t>(c.b);
}

// A palette of 256 distinct colours none of which is in the Quake 2 palette's grey ramp.
Palette distinctPalette() {
  Palette p{};
  // Red alone makes the entries distinct. None is grey, since k = 255 - k has no whole solution.
  for (int k = 0; k < 256; ++k) setEntry(p, k, {k, 255 - k, (k * 37) % 256});
  return p;
}

TEST(BuiltinPaletteTest, Quake2EntriesGivenByName) {
  const Palette q2 = BuiltinPalette("Q2");
  // The first sixteen entries are greys, so one value per entry serves all three channels.
  const int ramp[] = {0, 15, 31, 47, 63, 75, 91, 107, 123, 139, 155, 171, 187, 203, 219, 235};
  for (int k = 0; k < 16; ++k) {
    const Rgb c = entry(q2, k);
    EXPECT_EQ(c.r, ramp[k]) << k;
    EXPECT_EQ(c.g, ramp[k]) << k;
    EXPECT_EQ(c.b, ramp[k]) << k;
  }
  EXPECT_EQ(entry(q2, 16).r, 99);
  EXPECT_EQ(entry(q2, 16).g, 75);
  EXPECT_EQ(entry(q2, 16).b, 35);
  EXPECT_EQ(entry(q2, 255).r, 159);
  EXPECT_EQ(entry(q2, 255).g, 91);
  EXPECT_EQ(entry(q2, 255).b, 83);
  // The repeated colours.
  const std::vector<std::vector<int>> same = {
      {0, 127, 143, 175}, {26, 101}, {28, 102}, {29, 94}, {31, 95, 103}, {142, 191}};
  // Each group lists indices that hold one colour, lowest first; the folding test below relies on
  // the same groups.
  for (const auto& group : same) {
    for (int k : group) {
      EXPECT_TRUE(std::equal(q2.begin() + 3 * k, q2.begin() + 3 * k + 3, q2.begin() + 3 * group[0]))
          << k << " vs " << group[0];
    }
  }
}

TEST(BuiltinPaletteTest, TextIsTheDecodedPalette) {
  const std::string_view text = PaletteText();
  ASSERT_EQ(text.size(), 1536u);
  // Pins the beginning of the text itself, which the round trip below could not do: it compares
  // the text only with its own decoding.
  EXPECT_EQ(text.substr(0, 64), "0000000f0f0f1f1f1f2f2f2f3f3f3f4b4b4b5b5b5b6b6b6b7b7b7b8b8b8b9b9b");
  EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  const Palette q2 = BuiltinPalette("Q2");
  static const char kDigits[] = "0123456789abcdef";
  // Encodes every byte again, high digit first and in lower case, so the comparison fails if
  // decoding swaps digits or skips a byte.
  std::string encoded;
  for (uint8_t b : q2) {
    encoded += kDigits[b >> 4];
    encoded += kDigits[b & 15];
  }
  EXPECT_EQ(encoded, text);
}

TEST(BuiltinPaletteTest, OtherNamesAreBlack) {
  // The name has to match in letter case and length: "q2" and "Q2 " are unknown names.
  for (std::string_view name : {"", "q2", "Q2 ", "Q1"}) {
    const Palette p = BuiltinPalette(name);
    EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0; })) << name;
  }
}

TEST(BuildRemapTableTest, Quake2OntoItselfFoldsRepeatedColours) {
  const Palette q2 = BuiltinPalette("Q2");
  RemapTable table{};
  BuildRemapTable(q2, q2, table, nullptr);
  // Keys are the later copies of a repeated colour, values the lowest index holding it. The scan
  // stops at the first exact match, so 95 and 103 both become 31, while every colour without an
  // earlier copy maps to itself.
  const std::map<int, int> folded = {{127, 0}, {143, 0},  {175, 0},  {101, 26}, {102, 28},
                                     {94, 29}, {95, 31},  {103, 31}, {191, 142}};
  for (int s = 0; s < 256; ++s) {
    const auto it = folded.find(s);
    EXPECT_EQ(table[s], it == folded.end() ? s : it->second) << s;
  }
}

// Source 0 shows the steps of the search: white at index 0 is 150 + 155 + 155 = 460 away, entry 10
// lowers that to 5, and entry 20, also at 5, does not replace it.
TEST(BuildRemapTableTest, NearestByChannelSumWithTiesToLowerIndex) {
  Palette target{};
  // Every unused entry is far white; three candidates around the source colours.
  for (int t = 0; t < 256; ++t) setEntry(target, t, {255, 255, 255});
  setEntry(target, 10, {100, 100, 100});
  setEntry(target, 20, {110, 100, 100});
  setEntry(target, 30, {104, 104, 104});
  setEntry(target, 40, {50, 60, 70});
  setEntry(target, 200, {50, 60, 70});
  Palette source{};
  // Entries 6 to 255 keep this near-white colour; the ones below are set one by one to cover a
  // case each.
  for (int s = 0; s < 256; ++s) setEntry(source, s, {255, 255, 254});
  setEntry(source, 0, {105, 100, 100});  // 5 from 10 and 20, 9 from 30: the lower wins
  setEntry(source, 1, {103, 103, 103});  // 9 from 10, 3 from 30 (a later, nearer entry wins)
  setEntry(source, 2, {50, 60, 70});     // exact at 40 and 200
  setEntry(source, 3, {51, 60, 70});     // 1 from 40 and 200
  setEntry(source, 4, {0, 0, 0});        // nearest is 40 (180), far from everything
  setEntry(source, 5, {109, 100, 100});  // 9 from 10, 1 from 20
  RemapTable table{};
  BuildRemapTable(source, target, table, nullptr);
  EXPECT_EQ(table[0], 10);
  EXPECT_EQ(table[1], 30);
  EXPECT_EQ(table[2], 40);
  EXPECT_EQ(table[3], 40);
  EXPECT_EQ(table[4], 40);
  EXPECT_EQ(table[5], 20);
  // (255, 255, 254) is 1 from white: the first white entry, index 0.
  EXPECT_EQ(table[6], 0);
  EXPECT_EQ(table[255], 0);
}

TEST(BuildRemapTableTest, IdenticalSourceColoursShareOneTarget) {
  Palette source{};
  // With one source colour throughout, any difference between table entries would mean that state
  // leaks from one source entry to the next.
  for (int s = 0; s < 256; ++s) setEntry(source, s, {120, 40, 200});
  const Palette q2 = BuiltinPalette("Q2");
  RemapTable table{};
  BuildRemapTable(source, q2, table, nullptr);
  for (int s = 1; s < 256; ++s) EXPECT_EQ(table[s], table[0]) << s;
  // And that target is truly the nearest.
  auto distance = [&](int t) {
    const Rgb c = entry(q2, t);
    return std::abs(c.r - 120) + std::abs(c.g - 40) + std::abs(c.b - 200);
  };
  // Checked against every target with a distance computed here, so the test does not depend on
  // knowing which index wins.
  for (int t = 0; t < 256; ++t) EXPECT_LE(distance(table[0]), distance(t)) << t;
}

TEST(BuildRemapTableTest, SecondBuildReplacesEveryEntry) {
  const Palette q2 = BuiltinPalette("Q2");
  RemapTable table;
  // No valid index is negative, so an entry the build failed to write would show as -1.
  table.fill(-1);
  BuildRemapTable(distinctPalette(), q2, table, nullptr);
  for (int s = 0; s < 256; ++s) EXPECT_GE(table[s], 0) << s;
  const RemapTable first = table;
  BuildRemapTable(q2, q2, table, nullptr);
  // Starts from zeros while the other table starts from the first build's result; equal tables
  // show that old content has no influence.
  RemapTable fresh{};
  BuildRemapTable(q2, q2, fresh, nullptr);
  EXPECT_EQ(table, fresh);
  // Makes sure the two builds really differ, as otherwise a second build that did nothing could
  // pass.
  EXPECT_NE(table, first);
}

TEST(BuildRemapTableTest, SpinnerTurnsOncePerEntryInYellow) {
  StringSink sink;
  FixedClock clock;
  Console console(sink, Console::Mode::kPlain, clock);
  console.write(kLightGrey, "Palette... ");
  const Palette q2 = BuiltinPalette("Q2");
  RemapTable table{};
  // A fresh spinner: 256 frames from "/" end on "|".
  Spinner fresh(console);
  fresh.place();
  // Sets another colour first, so that yellow afterwards can only come from the spinner turns
  // inside the build.
  console.setColour(kDarkGrey);
  BuildRemapTable(q2, q2, table, &fresh);
  EXPECT_EQ(console.colour(), kYellow);
  // One already turned once: 256 more frames bring it back to "/".
  Spinner running(console);
  // "Palette... " has 11 characters, so in the expected text the first spinner's frame is the 12th
  // character and this one's the 13th; the two do not overwrite each other.
  running.placeAt({0, 13});
  running.turn();
  BuildRemapTable(q2, q2, table, &running);
  console.finish();
  EXPECT_EQ(sink.text, "Palette... |/\n");
}

TEST(RemapPixelsTest, MapsEveryByteInPlace) {
  RemapTable table;
  // Mirrors the values, so each byte changes and 0 and 255 test both ends of the table.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(255 - i);
  std::vector<uint8_t> pixels = {0, 1, 128, 255, 0};
  RemapPixels(table, pixels);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 254, 127, 0, 255}));
  std::vector<uint8_t> empty;
  // An empty span is valid input and leaves the loop without a pass.
  RemapPixels(table, empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace m8
