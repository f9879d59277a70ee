/*
 * Draws the opening rows of the screen and the two help screens as short coloured runs, sent to
 * the console in reading order. The banner places its parts by row and column, while the help
 * screens run on from the cursor, line after line. Output formats with a usage name and texture
 * kinds are listed from their tables; the other text is spelt by hand, with its spaces counted so
 * that codes and equals signs stand under one another. ShowMoreOptions continues the columns of
 * ShowUsage, so a shift in one needs the same shift in the other.
 */
#include "cli/banner.h"

#include <algorithm>
#include <string>

#include "formats/registry.h"
#include "pipeline/texture_kinds.h"

namespace m8 {
namespace {

// The banner is laid out for this width: the notice is padded to it, the maker's name is set
// against its right edge and the rule is drawn across it.
constexpr int kScreenColumns = 80;
constexpr std::string_view kNotice =
    " Converts M8 and M32 MipMaps and PCX, BMP, TGA, WAL and PNG pictures both ways";
// Gives just the length that places the name. The letters on the screen are spelt again in the
// runs of ShowBanner, so the two must change together.
constexpr std::string_view kMaker = "TESSEL SOFTWARE";

}  // namespace

void ShowBanner(Console& console) {
  console.clearScreen();
  writeRuns(console, {{kWhite, "T"}, {kLightGrey, "essel "}, {kLightRed, "Heretic "},
                      {kYellow, "II "}, {kWhite, "M"}, {kLightGrey, "ip"}, {kWhite, "M"},
                      {kLightGrey, "ap "}, {kDarkGrey, "("}, {kBrown, "M8"}, {kDarkGrey, ") "},
                      {kWhite, "C"}, {kLightGrey, "onvert "}, {kWhite, "U"},
                      {kLightGrey, "tility "}, {kLightGreen, "1.10"}, {kGreen, " Gamma"}});
  console.newline();

  std::string notice(kNotice);
  // Pads the notice to the full row: its 78 characters get two spaces more. A text over 80 would
  // be cut here. The count is in bytes, so the notice has to stay plain ASCII.
  notice.resize(kScreenColumns, ' ');
  console.write(kCyan, notice);

  // The maker's name ends in the last column of row 1.
  console.moveTo({0, kScreenColumns - static_cast<int>(kMaker.size()) + 1});
  // The runs add up to the 15 characters of kMaker: four single letters, seven in "EL SOFT" and
  // four more. The name therefore starts in column 80 - 15 + 1 = 66 and ends in column 80.
  writeRuns(console, {{kWhite, "T"}, {kYellow, "E"}, {kLightRed, "S"}, {kBrown, "S"},
                      {kRed, "EL SOFT"}, {kBrown, "W"}, {kLightRed, "A"}, {kYellow, "R"},
                      {kWhite, "E"}});
  console.newline();

  // Rows count from 0 here and columns from 1, so this is the start of the third row.
  console.moveTo({2, 1});
  std::string rule;
  // Appended one by one because the line character takes several bytes in UTF-8, so resize() with
  // a fill character, as used for the notice, could not make it.
  for (int i = 0; i < kScreenColumns; ++i) rule += "─";
  console.write(kRed, rule);
  console.newline();

  // Set before the last newline, so that whatever is written after the banner starts in light
  // grey.
  console.setColour(kLightGrey);
  console.newline();
}

void ShowUsage(Console& console) {
  // Writes a whole line. Where a line is put together from several calls, writeRuns is used for
  // its first parts and this for the last, which ends the row.
  const auto line = [&console](std::initializer_list<Run> runs) {
    writeRuns(console, runs);
    console.newline();
  };
  line({{kWhite, "   U"}, {kLightGrey, "sage"}, {kDarkGrey, ": ("}, {kLightRed, "1"},
        {kDarkGrey, ") "}, {kGreen, "M8TOOL "}, {kRed, "["}, {kLightGreen, "Options"},
        {kRed, "] <"}, {kLightGreen, "FileName.M8"}, {kRed, ">"}});
  line({{kDarkGrey, "          ("}, {kLightRed, "2"}, {kDarkGrey, ") "}, {kGreen, "M8TOOL "},
        {kRed, "["}, {kLightGreen, "Options"}, {kRed, "] <"},
        {kLightGreen, "FileName.BMP/PCX/TGA/WAL"}, {kRed, ">"}});
  console.setColour(kLightGrey);
  console.newline();
  line({{kCyan, "              Wildcards are allowed in "}, {kLightGreen, "Filename"},
        {kDarkGrey, " ("}, {kCyan, "ex: "}, {kLightCyan, "*.M8 "}, {kCyan, "or "},
        {kLightCyan, "B?B.M8"}, {kDarkGrey, ")"}});
  console.newline();
  // The heading " Options: " is ten characters wide, the same as the ten spaces before the other
  // options, so each option starts in column 11.
  line({{kWhite, " O"}, {kLightGrey, "ptions"}, {kDarkGrey, ": "}, {kLightGreen, "-A"},
        {kGreen, "x "}, {kDarkGrey, "= "}, {kCyan, "Next anim path/name in "},
        {kLightCyan, "M8 Header"}});
  // One line per listed output format; the first, the default, opens the option.
  bool first = true;
  // The star goes to the first format that is listed, so the default has to stand first in the
  // table. A format with an empty usageName is passed over before `first` is cleared and so cannot
  // use up the opening.
  for (const PictureFormat* format : outputFormats()) {
    if (format->usageName.empty()) continue;
    const std::string code = std::to_string(format->optionCode);
    if (first) {
      writeRuns(console, {{kLightGreen, "          -F"}, {kGreen, "x "}, {kDarkGrey, "= "},
                          {kCyan, "Output Format "}, {kDarkGrey, "- "}, {kLightCyan, code},
                          {kLightRed, "*"}, {kDarkGrey, "= "}});
    } else {
      // The 32 spaces equal the width of the opening above (12 + 2 + 2 + 14 + 2), which puts a
      // one-digit code in column 33. The space after it stands where the default has its star.
      writeRuns(console, {{kLightCyan, std::string(32, ' ') + code + " "}, {kDarkGrey, "= "}});
    }
    first = false;
    writeRuns(console, {{kGreen, format->usageName}, {kDarkGrey, "("}, {kYellow, format->extension}});
    // The bracket opened above is still open: both branches close it, and a note follows after a
    // slash.
    if (format->usageNote.empty()) {
      line({{kDarkGrey, ")"}});
    } else {
      line({{kDarkGrey, ") / "}, {kGreen, format->usageNote}});
    }
  }
  // Names of options with numbered values are padded to 14 characters, as "Pal Convert   " is
  // here, to bring the first value to column 33.
  line({{kLightGreen, "          -N"}, {kGreen, "x "}, {kDarkGrey, "= "},
        {kCyan, "Alternate Path for "}, {kLightCyan, "M8 Header Name"}});
  line({{kLightGreen, "          -P"}, {kGreen, "x "}, {kDarkGrey, "= "}, {kCyan, "Pal Convert   "},
        {kDarkGrey, "- "}, {kLightCyan, "0"}, {kLightRed, "*"}, {kDarkGrey, "= "},
        {kGreen, "Normal"}});
  line({{kLightCyan, "                                1 "}, {kDarkGrey, "= "},
        {kGreen, "Quake 1"}});
  line({{kLightCyan, "                                2 "}, {kDarkGrey, "= "},
        {kGreen, "Quake 2"}});
  line({{kLightGreen, "          -R"}, {kGreen, "x "}, {kDarkGrey, "= "}, {kCyan, "Picture Ratio "},
        {kDarkGrey, "- "}, {kLightCyan, "1"}, {kLightRed, "*"}, {kDarkGrey, "= "},
        {kGreen, "1:1 "}, {kDarkGrey, "("}, {kYellow, "Full size"}, {kDarkGrey, ")"}});
  line({{kLightCyan, "                                2 "}, {kDarkGrey, "= "}, {kGreen, "1:2 "},
        {kDarkGrey, "("}, {kYellow, "Half size"}, {kDarkGrey, ")"}});
  // A range instead of a single value: it starts further left so that the 16, not the 3, ends
  // under the codes above.
  line({{kLightCyan, "                          3 "}, {kCyan, "to "}, {kLightCyan, "16 "},
        {kDarkGrey, "= "}, {kGreen, "1:3 to 1:16 "}, {kDarkGrey, "("}, {kCyan, "if available"},
        {kDarkGrey, ")"}});
  console.newline();
  writeRuns(console, {{kLightRed, " * "}, {kCyan, "Means default option "}, {kDarkGrey, "/ "},
                      {kCyan, "Read "}, {kLightCyan, "M8TOOL.TXT"}, {kCyan, " for more infos."}});
  // The legend was written without ending its row, so the colour is put back first and the newline
  // follows.
  console.setColour(kLightGrey);
  console.newline();
}

void ShowMoreOptions(Console& console) {
  const auto line = [&console](std::initializer_list<Run> runs) {
    writeRuns(console, runs);
    console.newline();
  };
  console.newline();
  // One option (or one more value of it) a line, in the columns of the usage screen.
  // -M: one line per texture kind, the first (the default) opening the option.
  bool first = true;
  // Unlike the output formats, no kind is passed over. The star again marks the first of the
  // table.
  for (const TextureKind& kind : textureKinds()) {
    // Codes may differ in length here: one digit gets 32 spaces before it and two digits get 31,
    // so both end in column 33. The min() keeps the unsigned subtraction from wrapping round for a
    // code longer than 33.
    const std::string code = std::to_string(kind.optionCode);
    if (first) {
      writeRuns(console, {{kWhite, " M"}, {kLightGrey, "ore"}, {kDarkGrey, ":    "}, {kLightGreen, "-M"},
                          {kGreen, "x "}, {kDarkGrey, "= "}, {kCyan, "MipMap Kind   "}, {kDarkGrey, "- "},
                          {kLightCyan, code}, {kLightRed, "*"}, {kDarkGrey, "= "}});
    } else {
      // The code ends in the column of the first one.
      writeRuns(console, {{kLightCyan, std::string(33 - std::min<size_t>(code.size(), 33), ' ') + code + " "},
                          {kDarkGrey, "= "}});
    }
    first = false;
    line({{kGreen, kind.usageName}, {kDarkGrey, "("}, {kYellow, kind.extension}, {kDarkGrey, ")"}});
  }
  // Options explained by a phrase instead of numbered values have their equals sign in column 21:
  // option and padding fill 20 characters, with or without an x.
  line({{kLightGreen, "          -Q        "}, {kDarkGrey, "= "}, {kCyan, "Filtered ratios"}, {kDarkGrey, ": "},
        {kGreen, "M8 ratios as the mean of the one above"}});
  line({{kLightGreen, "          -O"}, {kGreen, "x       "}, {kDarkGrey, "= "}, {kCyan, "Output folder"},
        {kDarkGrey, ": "}, {kGreen, "every output below folder x, tree mirrored"}});
  line({{kLightGreen, "          -T"}, {kGreen, "x       "}, {kDarkGrey, "= "}, {kCyan, "Originals"},
        {kDarkGrey, ": "}, {kGreen, "header fields from folder or "}, {kLightCyan, ".PAK"}, {kGreen, " x"},
        {kDarkGrey, ", "}, {kCyan, "repeatable"}});
  line({{kLightGreen, "          -K        "}, {kDarkGrey, "= "}, {kCyan, "Keep size"}, {kDarkGrey, ": "},
        {kGreen, "a picture scaled to its original's size "}, {kDarkGrey, "("}, {kLightGreen, "-T"},
        {kDarkGrey, ")"}});
  line({{kLightGreen, "          -C        "}, {kDarkGrey, "= "}, {kCyan, "Changed only"}, {kDarkGrey, ": "},
        {kGreen, "an unedited picture writes nothing "}, {kDarkGrey, "("}, {kLightGreen, "-T"},
        {kDarkGrey, ")"}});
  // -D: replacement pictures for the ports that show upscaled textures.
  line({{kLightGreen, "          -D"}, {kGreen, "x "}, {kDarkGrey, "= "}, {kCyan, "Replacements  "},
        {kDarkGrey, "- "}, {kLightCyan, "1 "}, {kDarkGrey, "= "}, {kGreen, "PNG below "}, {kLightCyan, "HDTextures/"},
        {kGreen, " (remastered port)"}});
  // The values are those outputFormatLine tests in options.replacement, where 1 stands for
  // HDTextures/ and the other for the game's paths.
  line({{kLightCyan, "                                2 "}, {kDarkGrey, "= "},
        {kGreen, "PNG at the game's paths (Quake 2 ports)"}});
  line({{kDarkGrey, "                      ("}, {kCyan, "of edited pictures, with "}, {kLightGreen, "-T"},
        {kCyan, " and "}, {kLightGreen, "-O"}, {kCyan, "; no texture is made"}, {kDarkGrey, ")"}});
  line({{kLightGreen, "          -S        "}, {kDarkGrey, "= "}, {kCyan, "Subfolders"}, {kDarkGrey, ": "},
        {kGreen, "the folders below the "}, {kLightGreen, "FileName"}, {kGreen, "'s as well"}});
  line({{kDarkGrey, "                      ("}, {kCyan, "a folder of the "}, {kLightGreen, "FileName"},
        {kCyan, " may be a "}, {kLightCyan, ".PAK"}, {kCyan, " archive, with "}, {kLightGreen, "-O"},
        {kDarkGrey, ")"}});
  // -J: how many files are converted at once.
  line({{kLightGreen, "          -J"}, {kGreen, "x "}, {kDarkGrey, "= "}, {kCyan, "At once       "},
        {kDarkGrey, "- "}, {kLightCyan, "1 "}, {kCyan, "to "}, {kLightCyan, "64 "}, {kDarkGrey, "= "},
        {kGreen, "Conversions at once "}, {kDarkGrey, "("}, {kYellow, "1: one by one"},
        {kDarkGrey, ")"}});
  // The default of -J is no fixed number, so the star stands here alone, without a code before it.
  line({{kLightRed, "                                *"}, {kDarkGrey, "= "}, {kGreen, "One per processor"}});
  // The options the usage screen leaves out although they are as old as it.
  line({{kLightGreen, "          -F4       "}, {kDarkGrey, "= "}, {kCyan, "Screen"}, {kDarkGrey, ": "},
        {kGreen, "the ratio shown in a window, or on the terminal"}});
  // The -F values from here on are written by hand. ShowUsage passes over a format without a
  // usageName, so a new one of that sort needs its own line here.
  line({{kLightGreen, "          -F6       "}, {kDarkGrey, "= "}, {kCyan, "Contact sheets"}, {kDarkGrey, ": "},
        {kGreen, "a PNG of each folder's textures, below "}, {kLightGreen, "-O"}});
  line({{kLightGreen, "          -F7       "}, {kDarkGrey, "= "}, {kCyan, "Listing"}, {kDarkGrey, ": "},
        {kGreen, "a line a texture, its fields in "}, {kLightCyan, "TEXTURES.TSV"}});
  line({{kLightGreen, "          -I0       "}, {kDarkGrey, "= "}, {kCyan, "Compact"}, {kDarkGrey, ": "},
        {kGreen, "one mark a step "}, {kDarkGrey, "/ "}, {kLightGreen, "-I2"}, {kDarkGrey, ": "},
        {kGreen, "detailed, every field"}});
  line({{kLightGreen, "          -L        "}, {kDarkGrey, "= "}, {kCyan, "Log"}, {kDarkGrey, ": "},
        {kGreen, "every step appended to "}, {kLightCyan, "M8TOOL.LOG"}});
  line({{kLightGreen, "          -X        "}, {kDarkGrey, "= "}, {kCyan, "Whole screen"}, {kDarkGrey, ": "},
        {kGreen, "the banner scrolls away with the report"}});
  line({{kLightGreen, "          --help    "}, {kDarkGrey, "= "}, {kCyan, "This screen "},
        {kDarkGrey, "("}, {kCyan, "also "}, {kLightCyan, "-h "}, {kCyan, "or "}, {kLightCyan, "-?"},
        {kDarkGrey, ")"}});
  line({{kLightGreen, "          --version "}, {kDarkGrey, "= "}, {kCyan, "Version of "},
        {kLightCyan, "M8TOOL"}});
  line({{kLightGreen, "          --        "}, {kDarkGrey, "= "},
        {kCyan, "Every argument after it is a "}, {kLightGreen, "FileName"}});
  // No newline follows, since line() has already ended the last row.
  console.setColour(kLightGrey);
}

}  // namespace m8
