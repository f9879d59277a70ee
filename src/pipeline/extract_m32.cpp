// An M32 file to a picture (RGBA PNG, 32-bit TGA) or the screen, with the
// report of the M8 extraction.
#include <string>

#include "formats/rgba.h"
#include "pipeline/naming.h"
#include "pipeline/pipeline.h"
#include "pipeline/preview.h"
#include "platform/dir.h"
#include "report/ascii.h"
#include "report/blocks.h"
#include "texture/m32_header.h"

namespace m8 {
namespace {

int digits(uint64_t v) { return static_cast<int>(std::to_string(v).size()); }

void listLevels(Console& con, const M32Header& h, int count, int infoLevel) {
  for (int i = 0; i < count; ++i) {
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "R"}, {kLightGrey, "atio "}});
    con.write(kYellow, "1:" + std::to_string(i + 1));
    con.write(kDarkGrey, " - ");
    con.write(kLightGreen, std::to_string(h.width[i]));
    con.write(kGreen, "x");
    con.write(kLightGreen, std::to_string(h.height[i]));
    if (infoLevel == 2) {
      const int pad = (5 - digits(h.width[i])) + (5 - digits(h.height[i]));
      if (pad >= 1) con.write(std::string(static_cast<size_t>(pad), ' '));
      writeRuns(con, {{kDarkGrey, " - "}, {kWhite, "O"}, {kLightGrey, "ffset"}, {kDarkGrey, ": "}});
      con.write(kLightGreen, numericForm(static_cast<int64_t>(h.offset[i])));
    }
    con.newline();
  }
}

void closingLine(Console& con, int info) {
  if (info < 1) return;
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "losing "}, {kWhite, "F"},
                  {kLightGrey, "iles"}, {kDarkGrey, ".......... "}, {kLightGreen, "Ok"}});
  con.newline();
}

}  // namespace

Outcome ExtractM32(const std::string& path, InputFile& input, RunContext& run) {
  Console& con = run.console;
  Log& log = run.log;
  const OptionSet& opt = run.options;
  const PictureFormat& format = *formatForOption(opt.outputFormat);
  const int level = opt.pictureRatio;
  const int info = opt.infoLevel;

  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "R"}, {kLightGrey, "eading "}, {kWhite, "H"},
                  {kLightGrey, "eader"}, {kDarkGrey, "......... "}});
  M32HeaderBytes raw{};
  readPadded(input, 0, raw);
  const M32Header header = readM32Header(raw);
  const int count = countM32Levels(header);
  con.write(kLightGreen, std::to_string(count));
  con.write(kGreen, count == 1 ? " ratio" : " ratios");
  con.write(kGreen, " found!");
  con.newline();
  log.LogLine("   " + std::to_string(count) + " ratio(s) found");

  if (count == 0) {
    framedLines(con, {"Error: The file holds no picture."});
    log.LogLine("   Error: No picture in file");
    return Outcome::kFailed;
  }
  if (info >= 1) listLevels(con, header, count, info);

  if (level + 1 > count) {
    framedLines(con, {"Error: The Picture Ratio 1:" + std::to_string(level + 1) +
                          " you asked for is not available in file.",
                      "       Maximum Ratio is 1:" + std::to_string(count) + "."});
    log.LogLine("   Error: Picture Ratio requested not available");
    return Outcome::kFailed;
  }
  if (!m32LevelInsideFile(header, level, input.size())) {
    framedLines(con, {"Error: The Picture Ratio 1:" + std::to_string(level + 1) + " lies outside the file."});
    log.LogLine("   Error: Picture Ratio outside file");
    return Outcome::kFailed;
  }

  if (info >= 1) {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "E"}, {kLightGrey, "xtracting "}, {kWhite, "r"},
                    {kLightGrey, "atio"}, {kDarkGrey, "....... "}});
    con.write(kLightGreen, "1:" + std::to_string(level + 1));
    con.newline();
    if (info == 2 && opt.paletteConvert == 2) {
      con.write(kDarkGrey, "│ ");
      con.write(kCyan, "-P2 does not apply to a 32 bpp MipMap: its colours are kept.");
      con.newline();
    }
  }
  writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "s"},
                  {kLightGrey, "ize"}, {kDarkGrey, "......... "}});
  con.write(kLightGreen, std::to_string(header.width[level]));
  con.write(kGreen, "x");
  con.write(kLightGreen, std::to_string(header.height[level]));
  con.newline();

  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "O"}, {kLightGrey, "utput "}, {kWhite, "f"},
                  {kLightGrey, "ilename"}, {kDarkGrey, "........ "}});
  // PCX, BMP and WAL hold 256 colours; TGA, PNG and the screen hold these.
  if (!format.rgbaWriter && !format.screen) {
    if (!format.writer) {  // a format this build leaves out
      errorBlock(con, {"Writing " + std::string(format.extension) + " pictures is not available in this build."});
      return Outcome::kFailed;
    }
    errorBlock(con, {"A 32 bpp MipMap does not fit an 8 bpp picture.",
                     "It is written as PNG (-F5) or TGA (-F2), or shown on screen (-F4)."});
    log.LogLine("   Error: 32 bpp MipMap needs PNG or TGA output");
    return Outcome::kFailed;
  }
  if (format.screen) {
    const bool shown = ShowM32ScreenPreview(input, header, level, con, bareName(path));
    closingLine(con, info);
    return shown ? Outcome::kConverted : Outcome::kFailed;
  }

  const std::string outPath = outputPathFor(path, format.extension);
  // The output's path below its folder: the bare name unless it comes from a folder below.
  const std::string shownName =
      upperAscii(run.belowFrom < outPath.size() ? std::string_view(outPath).substr(run.belowFrom) : bareName(outPath));
  con.write(kLightGreen, displayName(shownName));
  con.newline();
  log.LogLine("   Output is " + shownName);

  if (info >= 1) {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "reating "}, {kWhite, "o"},
                    {kLightGrey, "utput "}, {kWhite, "f"}, {kLightGrey, "ile"}, {kDarkGrey, "... "}});
  } else {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "onverting "}, {kWhite, "F"},
                    {kLightGrey, "ile"}, {kDarkGrey, "........ "}});
  }
  if (outputRefused(outPath, input, run)) return Outcome::kFailed;
  const RgbaWriter& writer = format.rgbaWriter();
  if (pathKindOf(outPath) == PathKind::kFile) {
    if (info >= 1) writeRuns(con, {{kLightRed, "Exist"}, {kDarkGrey, "..."}, {kRed, " Deleting"}, {kDarkGrey, "... "}});
    log.LogLine("   Output exist.. deleting..");  // replaced when the new one is complete
  }

  log.LogLine("   Writing Header..");
  if (!prepareOutputFolder(outPath, run)) return Outcome::kFailed;
  std::string reason;
  std::unique_ptr<OutputFile> out = OutputFile::create(outPath, &reason);
  if (!out) {
    errorBlock(con, {"Could not create " + displayName(bareName(outPath)) + ": " + reason + "."});
    return Outcome::kFailed;
  }
  Spinner spinner(con);
  spinner.place();
  try {
    M32WriteJob job{header, input, level, *out, info, con, log, spinner};
    writer.write(job);
    out->commit();
    outputWritten(outPath, input, run);
  } catch (const ReadError& e) {
    spinner.erase();
    errorBlock(con, {"Could not read " + displayName(bareName(path)) + ": " + e.what() + "."});
    return Outcome::kFailed;
  } catch (const IoError& e) {
    spinner.erase();
    errorBlock(con, {"Could not write " + displayName(bareName(outPath)) + ": " + e.what() + "."});
    return Outcome::kFailed;
  }
  if (info >= 1) {
    con.write(kLightGreen, "Ok");
  } else {
    writeRuns(con, {{kWhite, "■ "}, {kLightGreen, "Ok"}});
  }
  con.newline();
  closingLine(con, info);
  return Outcome::kConverted;
}

}  // namespace m8
