/*
 * Checks the banner and the usage screen twice over, once as plain text and once as coloured runs.
 * Each test hands a drawing function to plainOutput or colourRuns, which runs it on a console of
 * its own writing into a string. The plain tests fix the layout to the character, while the colour
 * tests look for chosen stretches of runs and so leave the rest of the screen free to change.
 */
#include "cli/banner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "report/test_support.h"

namespace m8 {
namespace {

using fixture::StringSink;
using fixture::FixedClock;

// Takes the drawing function as a plain pointer, so ShowBanner and ShowUsage can be passed by
// name. The console is finished before the text is read, so output it may still hold is included.
std::string plainOutput(void (*draw)(Console&)) {
  StringSink sink;
  FixedClock clock;
  Console console(sink, Console::Mode::kPlain, clock);
  draw(console);
  console.finish();
  return sink.text;
}

// What a terminal would show in which colour: the output of an ANSI console
// as (colour, text) runs, cursor moves and other controls left out.
std::vector<std::pair<int, std::string>> colourRuns(void (*draw)(Console&)) {
  StringSink sink;
  FixedClock clock;
  {
    Console console(sink, Console::Mode::kAnsi, clock);
    draw(console);
    console.finish();
  }
  // Starts at -1, which marks text written before any colour was set.
  std::vector<std::pair<int, std::string>> runs;
  int colour = -1;
  const std::string& s = sink.text;
  for (size_t i = 0; i < s.size();) {
    // An escape sequence runs from ESC and a bracket to the first byte between @ and ~. One cut
    // off by the end of the text leaves i past the end, which ends the loop; an ESC without a
    // bracket is dropped together with the byte after it.
    if (s[i] == '\x1b') {
      size_t j = i + 1;
      if (j < s.size() && s[j] == '[') {
        ++j;
        while (j < s.size() && !(s[j] >= '@' && s[j] <= '~')) ++j;
        if (j < s.size() && s[j] == 'm') {
          // Reads a single number, so only the first of several joined by semicolons would count.
          // Codes 30 to 37 become 0 to 7 and 90 to 97 become 8 to 15; other codes leave the colour
          // as it was.
          const int code = std::atoi(s.substr(i + 2, j - i - 2).c_str());
          if (code >= 30 && code <= 37) colour = code - 30;
          if (code >= 90 && code <= 97) colour = code - 90 + 8;
        }
      }
      i = j + 1;
      continue;
    }
    if (s[i] == '\r' || s[i] == '\n') {
      ++i;
      continue;
    }
    // The ANSI order of the eight base colours differs from the PC's.
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Bit 8 is brightness and is kept, and the low three bits go through the table. Code 91 gives
    // 9, then 8 | 4 = 12, light red; code 33 gives 3, then 6, brown.
    const int pc = colour < 0 ? -1 : (colour & 8) | kPc[colour & 7];
    // Neighbouring characters of one colour join into one run, even across separate writes, cursor
    // moves and line ends. Expected runs must be written in this joined form.
    if (runs.empty() || runs.back().first != pc) runs.push_back({pc, ""});
    runs.back().second += s[i];
    ++i;
  }
  return runs;
}

bool containsRuns(const std::vector<std::pair<int, std::string>>& runs,
                  const std::vector<std::pair<int, std::string>>& part) {
  // Adding on the left avoids an unsigned underflow when part is longer than runs. Whole runs are
  // compared, so the first and last of part must be complete too, not just the end or start of a
  // longer run.
  for (size_t i = 0; i + part.size() <= runs.size(); ++i) {
    if (std::equal(part.begin(), part.end(), runs.begin() + static_cast<long>(i))) return true;
  }
  return false;
}

// The expected rule has 80 characters but more bytes, so its size() is not 80.
std::string rule() {
  std::string r;
  for (int i = 0; i < 80; ++i) r += "─";
  return r;
}

TEST(Banner, PlainText) {
  const std::string text = plainOutput(ShowBanner);
  const std::string title = "Tessel Heretic II MipMap (M8) Convert Utility 1.10 Gamma";
  // The title has 56 characters, so 9 spaces bring the maker's name to column 66 and the row to 56
  // + 9 + 15 = 80. The name is drawn after the notice, so this also checks that plain output
  // honours the move back up.
  const std::string row1 = title + std::string(65 - title.size(), ' ') + "TESSEL SOFTWARE";
  ASSERT_EQ(row1.size(), 80u);
  const size_t end1 = text.find('\n');
  // Has to stop the test here, as the positions below are worked out from end1.
  ASSERT_NE(end1, std::string::npos);
  EXPECT_EQ(text.substr(0, end1), row1);
  const size_t end2 = text.find('\n', end1 + 1);
  ASSERT_NE(end2, std::string::npos);
  const std::string notice = text.substr(end1 + 1, end2 - end1 - 1);
  EXPECT_EQ(notice.size(), 80u);  // fills the row
  // Only the mention of M8 is required, so the notice can be reworded within its 80 columns.
  EXPECT_NE(notice.find("M8"), std::string::npos);
  // The second line end is the empty row 4; nothing may follow it.
  EXPECT_EQ(text.substr(end2 + 1), rule() + "\n\n");
}

TEST(Banner, Colours) {
  const auto runs = colourRuns(ShowBanner);
  EXPECT_TRUE(containsRuns(runs, {{kWhite, "T"},
                                  {kLightGrey, "essel "},
                                  {kLightRed, "Heretic "},
                                  {kYellow, "II "},
                                  {kWhite, "M"},
                                  {kLightGrey, "ip"}}));
  EXPECT_TRUE(containsRuns(runs, {{kDarkGrey, "("}, {kBrown, "M8"}, {kDarkGrey, ") "}}));
  EXPECT_TRUE(containsRuns(runs, {{kLightGreen, "1.10"}, {kGreen, " Gamma"}}));
  EXPECT_TRUE(containsRuns(runs, {{kWhite, "T"},
                                  {kYellow, "E"},
                                  {kLightRed, "S"},
                                  {kBrown, "S"},
                                  {kRed, "EL SOFT"},
                                  {kBrown, "W"},
                                  {kLightRed, "A"},
                                  {kYellow, "R"},
                                  {kWhite, "E"}}));
  EXPECT_TRUE(containsRuns(runs, {{kRed, rule()}}));
}

TEST(Usage, PlainText) {
  // The format lines come from the table of output formats, so a change to a listed name, note,
  // code or order there has to be repeated here.
  const std::string expected =
      "   Usage: (1) M8TOOL [Options] <FileName.M8>\n"
      "          (2) M8TOOL [Options] <FileName.BMP/PCX/TGA/WAL>\n"
      "\n"
      "              Wildcards are allowed in Filename (ex: *.M8 or B?B.M8)\n"
      "\n"
      " Options: -Ax = Next anim path/name in M8 Header\n"
      "          -Fx = Output Format - 0*= Zsoft Paintbrush (PCX)\n"
      "                                1 = Windows Bitmap (BMP)\n"
      "                                2 = TrueVision Targa (TGA) / Targa 24 Type 1\n"
      "                                3 = Quake 2 MipMap (WAL)\n"
      "                                5 = Portable Network Graphics (PNG)\n"
      "          -Nx = Alternate Path for M8 Header Name\n"
      "          -Px = Pal Convert   - 0*= Normal\n"
      "                                1 = Quake 1\n"
      "                                2 = Quake 2\n"
      "          -Rx = Picture Ratio - 1*= 1:1 (Full size)\n"
      "                                2 = 1:2 (Half size)\n"
      "                          3 to 16 = 1:3 to 1:16 (if available)\n"
      "\n"
      " * Means default option / Read M8TOOL.TXT for more infos.\n";
  EXPECT_EQ(plainOutput(ShowUsage), expected);
}

TEST(Usage, Colours) {
  const auto runs = colourRuns(ShowUsage);
  EXPECT_TRUE(containsRuns(runs, {{kWhite, "   U"},
                                  {kLightGrey, "sage"},
                                  {kDarkGrey, ": ("},
                                  {kLightRed, "1"},
                                  {kDarkGrey, ") "},
                                  {kGreen, "M8TOOL "},
                                  {kRed, "["},
                                  {kLightGreen, "Options"},
                                  {kRed, "] <"},
                                  {kLightGreen, "FileName.M8"},
                                  {kRed, ">"}}));
  EXPECT_TRUE(containsRuns(runs, {{kCyan, "Output Format "},
                                  {kDarkGrey, "- "},
                                  {kLightCyan, "0"},
                                  {kLightRed, "*"},
                                  {kDarkGrey, "= "},
                                  {kGreen, "Zsoft Paintbrush "},
                                  {kDarkGrey, "("},
                                  {kYellow, "PCX"},
                                  {kDarkGrey, ")"}}));
  // Covers the one line that gives a range instead of a single value.
  EXPECT_TRUE(containsRuns(runs, {{kLightCyan, "                          3 "},
                                  {kCyan, "to "},
                                  {kLightCyan, "16 "},
                                  {kDarkGrey, "= "},
                                  {kGreen, "1:3 to 1:16 "}}));
  EXPECT_TRUE(containsRuns(runs, {{kLightRed, " * "},
                                  {kCyan, "Means default option "},
                                  {kDarkGrey, "/ "},
                                  {kCyan, "Read "},
                                  {kLightCyan, "M8TOOL.TXT"},
                                  {kCyan, " for more infos."}}));
}

}  // namespace
}  // namespace m8
