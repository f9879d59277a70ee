/*
 * Writes the steps of a conversion to the console as coloured runs, and its outcomes to the log as
 * plain lines. A caption leaves its line open, so the caller has to follow it with whatever ends
 * that line, such as okLine or writtenOk. The info level picks what is shown: some lines need at
 * least 1, others exactly 2. The checks show their own error before they return false, so the
 * caller only has to stop. For the smaller ratios, creatingRatiosCaption returns the console
 * position at which ratioPercent and ratiosDone later write.
 */
#include "pipeline/report_steps.h"

#include "base/ascii.h"
#include "pipeline/naming.h"
#include "pipeline/texture_use.h"
#include "platform/dir.h"

namespace m8 {

void readingHeaderCaption(Console& con) {
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "R"}, {kLightGrey, "eading "}, {kWhite, "H"},
                  {kLightGrey, "eader"}, {kDarkGrey, "......... "}});
}

void ratioListLine(Console& con, int i, int64_t width, int64_t height, int64_t offset, int info) {
  const auto digits = [](int64_t v) { return static_cast<int>(std::to_string(v).size()); };
  writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "R"}, {kLightGrey, "atio "}});
  con.write(kYellow, "1:" + std::to_string(i + 1));
  con.write(kDarkGrey, " - ");
  con.write(kLightGreen, std::to_string(width));
  con.write(kGreen, "x");
  con.write(kLightGreen, std::to_string(height));
  if (info == 2) {
    // Fills both numbers up to five digits each so that the offsets line up: 256x128 gets (5 - 3)
    // + (5 - 3) = 4 spaces. The test below keeps a negative pad, from sides of six digits or more,
    // from turning into a huge size_t.
    const int pad = (5 - digits(width)) + (5 - digits(height));
    if (pad >= 1) con.write(std::string(static_cast<size_t>(pad), ' '));
    writeRuns(con, {{kDarkGrey, " - "}, {kWhite, "O"}, {kLightGrey, "ffset"}, {kDarkGrey, ": "}});
    con.write(kLightGreen, numericForm(offset));
  }
  con.newline();
}

void okLine(Console& con) {
  con.write(kLightGreen, "Ok");
  con.newline();
}

bool reportRatioCount(Console& con, Log& log, int count) {
  con.write(kLightGreen, std::to_string(count));
  con.write(kGreen, count == 1 ? " ratio" : " ratios");
  con.write(kGreen, " found!");
  con.newline();
  log.LogLine("   " + std::to_string(count) + " ratio(s) found");
  // The count line above is shown and logged for zero too; the error then follows it.
  if (count == 0) {
    framedLines(con, {"Error: The file holds no picture."});
    log.LogLine("   Error: No picture in file");
    return false;
  }
  return true;
}

bool ratioAvailable(Console& con, Log& log, int ratio, int count) {
  // ratio counts from 0 and count from 1: with 3 ratios found, ratio 2 passes (3 <= 3), while
  // ratio 3 fails and is reported as 1:4 with a maximum of 1:3.
  if (ratio + 1 <= count) return true;
  framedLines(con, {"Error: The Picture Ratio 1:" + std::to_string(ratio + 1) +
                        " you asked for is not available in file.",
                    "       Maximum Ratio is 1:" + std::to_string(count) + "."});
  log.LogLine("   Error: Picture Ratio requested not available");
  return false;
}

void ratioOutsideFile(Console& con, Log& log, int ratio) {
  framedLines(con, {"Error: The Picture Ratio 1:" + std::to_string(ratio + 1) + " lies outside the file."});
  log.LogLine("   Error: Picture Ratio outside file");
}

void pictureSizeLine(Console& con, int64_t width, int64_t height) {
  writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "s"},
                  {kLightGrey, "ize"}, {kDarkGrey, "......... "}});
  con.write(kLightGreen, std::to_string(width));
  con.write(kGreen, "x");
  con.write(kLightGreen, std::to_string(height));
  con.newline();
}

void outputFilenameCaption(Console& con) {
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "O"}, {kLightGrey, "utput "}, {kWhite, "f"},
                  {kLightGrey, "ilename"}, {kDarkGrey, "........ "}});
}

void showOutputName(Console& con, Log& log, const RunContext& run, const std::string& outPath) {
  // shownFrom() is an index into the path: at 4, "out/walls/a.png" is shown from "walls" on. An
  // index at or past the end would leave no name to show, so the bare name is used instead. The
  // console gets the name through displayName, the log gets it without.
  const std::string shownName =
      upperAscii(run.shownFrom() < outPath.size() ? std::string_view(outPath).substr(run.shownFrom()) : bareName(outPath));
  con.write(kLightGreen, displayName(shownName));
  con.newline();
  log.LogLine("   Output is " + shownName);
}

void writingCaption(Console& con, int info) {
  if (info >= 1) {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "reating "}, {kWhite, "o"},
                    {kLightGrey, "utput "}, {kWhite, "f"}, {kLightGrey, "ile"}, {kDarkGrey, "... "}});
  } else {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "onverting "}, {kWhite, "F"},
                    {kLightGrey, "ile"}, {kDarkGrey, "........ "}});
  }
}

void existingOutputNotice(Console& con, Log& log, bool onConsole, const std::string& outPath) {
  // Nothing is removed here, the function only reports. A path that is free, or that is taken by
  // something other than a file, gets no notice.
  if (pathKindOf(outPath) != PathKind::kFile) return;
  if (onConsole) writeRuns(con, {{kLightRed, "Exist"}, {kDarkGrey, "..."}, {kRed, " Deleting"}, {kDarkGrey, "... "}});
  log.LogLine("   Output exist.. deleting..");
}

void extractingRatioCaption(Console& con) {
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "E"}, {kLightGrey, "xtracting "}, {kWhite, "r"},
                  {kLightGrey, "atio"}, {kDarkGrey, "....... "}});
}

void writtenOk(Console& con, int info) {
  if (info >= 1) {
    con.write(kLightGreen, "Ok");
  } else {
    writeRuns(con, {{kWhite, "■ "}, {kLightGreen, "Ok"}});
  }
  con.newline();
}

void closingLine(Console& con, int info) {
  if (info < 1) return;
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "losing "}, {kWhite, "F"},
                  {kLightGrey, "iles"}, {kDarkGrey, ".......... "}, {kLightGreen, "Ok"}});
  con.newline();
}

std::unique_ptr<Output> openCreatedOutput(Console& con, Log& log, const std::string& outPath, InputFile& input,
                                              RunContext& run) {
  // The refusal comes first, so an output that is turned down is not logged as being replaced. The
  // caller gets nullptr both from a refusal and from an open that failed, and has to test for it.
  if (outputRefused(outPath, input, run)) return nullptr;
  existingOutputNotice(con, log, false, outPath);
  return openOutput(con, outPath, input, run);
}

void creatingMipMapCaption(Console& con, const RunContext& run, const std::string& outPath) {
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "reating "}, {kWhite, "M"},
                  {kLightGrey, "ip"}, {kWhite, "M"}, {kLightGrey, "ap"}, {kDarkGrey, "........ "}});
  // Outside a tree the whole path is shown. The index is compared with the path's length first
  // because substr throws when it starts beyond the end.
  const bool tree = run.options.recurse || !run.options.outputFolder.empty();
  con.write(kLightGreen, displayName(tree && run.shownFrom() < outPath.size() ? outPath.substr(run.shownFrom()) : outPath));
}

void pictureDataCaption(Console& con, int info) {
  if (info < 1) return;
  writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "D"},
                  {kLightGrey, "ata"}, {kDarkGrey, "......... "}});
}

void readerDetails(Console& con, int info, const std::vector<std::string>& lines) {
  if (info != 2) return;
  for (const std::string& line : lines) {
    con.write(kDarkGrey, "│ ");
    con.write(kCyan, line);
    con.newline();
  }
}

// Below level 1 there is no caption and the spinner is not placed, so the position returned is the
// one the spinner already had. At level 2 the position goes unused, since ratioPercent and
// ratiosDone both return at once there.
CursorPos creatingRatiosCaption(Console& con, Spinner& spinner, int info, int n) {
  if (info >= 1) {
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "C"}, {kLightGrey, "reating "}, {kWhite, "R"},
                    {kLightGrey, "atios"}, {kDarkGrey, "...... "}});
    spinner.place();
    if (info == 2) {
      // n leaves out ratio 1:1, so the total shown is one more: 8 smaller ratios make "9 MipMap
      // Ratios".
      con.write(kLightCyan, std::to_string(n + 1));
      con.write(kCyan, " MipMap Ratios");
      con.newline();
    }
  }
  return spinner.where();
}

void ratioLine(Console& con, Spinner& spinner, int info, int q) {
  if (info != 2) return;
  // q is 1 for the first ratio after 1:1, which is shown as 1:2.
  const std::string number = std::to_string(q + 1);
  writeRuns(con, {{kDarkGrey, "├─────── "}, {kWhite, "R"}, {kLightGrey, "atio "}});
  con.write(kYellow, "1:" + number);
  // The dots shrink as the number grows, so the spinner stands in the same column on each line:
  // "2" gets 7 + 3 dots, "10" gets 6 + 3. The subtraction is unsigned, so the number has to stay
  // within 8 characters.
  con.write(kDarkGrey, std::string(8 - number.size(), '.') + "... ");
  spinner.place();
}

void ratioPercent(Console& con, CursorPos at, int info, int q, int n) {
  // The last ratio is left to ratiosDone, which writes the 100. With q from 1 up, this test also
  // keeps n = 0 away from the division below.
  if (q >= n || info > 1) return;
  con.moveTo(at);
  // After ratio 3 of 8 this is 300 / 8 = 37.5, shown as 38. Each call writes over the one before;
  // as q rises the number never gets shorter, so no old digit is left behind.
  con.write(kYellow, std::to_string(divideRoundEven(int64_t{100} * q, n)));
  con.write(kBrown, "%");
}

void ratiosDone(Console& con, CursorPos at, int info, int n) {
  if (info > 1) return;
  // Goes back to the same position and writes over the last percentage. With n = 0 no percentage
  // came before it, and the line reads "100% (1 MipMap Ratios)".
  con.moveTo(at);
  con.write(kYellow, "100");
  writeRuns(con, {{kBrown, "% "}, {kDarkGrey, "("}});
  con.write(kLightCyan, std::to_string(n + 1));
  writeRuns(con, {{kCyan, " MipMap Ratios"}, {kDarkGrey, ")"}});
  con.newline();
}

namespace {

// Taking 1 away flips the lowest set bit and those below it, so only a single set bit gives 0: 64
// & 63 is 0, 96 & 95 is 64. Zero would pass that test as well, hence side > 0.
bool powerOfTwo(int64_t side) { return side > 0 && (side & (side - 1)) == 0; }

}  // namespace

void notice(RunContext& run, const std::vector<std::string>& lines) {
  // front() below needs at least one line.
  if (lines.empty()) return;
  noticeLines(run.console, run.log, lines);
  noteNotice(run, lines.front());
}

void originalSizeNotice(RunContext& run, int64_t width, int64_t height, int64_t originalWidth,
                        int64_t originalHeight, const std::string& gamePath) {
  // An original width of 0 or less stands for an original whose size is not known, which leaves
  // nothing to compare.
  if (originalWidth <= 0 || (width == originalWidth && height == originalHeight)) return;
  const std::string size = "Its original is " + std::to_string(originalWidth) + "x" + std::to_string(originalHeight);
  std::string what;
  switch (textureUseOf(gamePath)) {
    case TextureUse::kWorld:
      what = "walls show it at another scale";
      break;
    case TextureUse::kInterface:
      // Both sides have to agree on the direction: for a 64x64 original, 128x64 is larger and
      // 32x64 smaller, while 128x32 is neither and gets the last wording. Equal sizes have already
      // returned above.
      what = width >= originalWidth && height >= originalHeight   ? "the screen shows it larger"
             : width <= originalWidth && height <= originalHeight ? "the screen shows it smaller"
                                                                  : "the screen shows it at another size";
      break;
    case TextureUse::kAnySize:
      return;  // its coordinates are fractions of its size
  }
  notice(run, {size + ": " + what, "-K keeps the original's size; -D1 or -D2 makes a replacement picture"});
}

void rendererNotices(RunContext& run, bool m8, int64_t width, int64_t height) {
  // The game expands an M8 ratio into a buffer of 256 x 256 pixels.
  if (m8 && width * height > 65536) notice(run, {"Over 65536 pixels: the game's renderer crashes on it"});
  // One notice covers both sides, even when neither is a power of two.
  if (!powerOfTwo(width) || !powerOfTwo(height)) notice(run, {"A side is not a power of two: OpenGL 2.0 or later"});
}

void commitFailed(Console& con, Log& log, Spinner& spinner, const std::string& writeName, const std::string& why) {
  // The spinner has to go before the error block is written, or its character would stay on the
  // line where the work stopped.
  spinner.erase();
  errorBlock(con, log, {"Could not write " + writeName + ": " + why + "."});
}

}  // namespace m8
