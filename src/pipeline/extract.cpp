#include <string>

#include "platform/dir.h"
#include "formats/registry.h"
#include "pipeline/pipeline.h"
#include "pipeline/naming.h"
#include "report/ascii.h"
#include "report/blocks.h"
#include "pipeline/preview.h"

namespace m8 {
namespace {

int digits(int64_t v) { return static_cast<int>(std::to_string(v).size()); }

// A level the writer may read: a sane size, wholly inside the file.
bool levelInsideFile(const M8Header& h, int i, uint64_t fileLength) {
  const int64_t w = h.width[i], hh = h.height[i], off = h.offset[i];
  if (w < 1 || w > MAX_LEVEL_SIDE || hh < 1 || hh > MAX_LEVEL_SIDE || off <= 0) return false;
  return static_cast<uint64_t>(off) + static_cast<uint64_t>(w * hh) <= fileLength;
}

void listRatios(Console& con, const M8Header& h, int count, int infoLevel) {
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
      con.write(kLightGreen, numericForm(h.offset[i]));
    }
    con.newline();
  }
}

}  // namespace

Outcome ExtractM8(const std::string& path, InputFile& input, RunContext& run) {
  Console& con = run.console;
  Log& log = run.log;
  const OptionSet& opt = run.options;
  const PictureFormat& format = *formatForOption(opt.outputFormat);
  // The last level written: a format of fixed levels (WAL) writes levels 0
  // to its last one whatever -R says, the others the level -R chose.
  const bool fixedLevels = format.fixedLastLevel >= 0;
  const int ratio = fixedLevels ? format.fixedLastLevel : opt.pictureRatio;
  const int first = fixedLevels ? 0 : ratio;
  const int info = opt.infoLevel;

  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "R"}, {kLightGrey, "eading "}, {kWhite, "H"},
                  {kLightGrey, "eader"}, {kDarkGrey, "......... "}});
  M8HeaderBytes raw{};
  readPadded(input, 0, raw);
  const M8Header header = readM8Header(raw);
  const int count = countRatios(header);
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
  if (info >= 1) listRatios(con, header, count, info);

  if (ratio + 1 > count) {
    framedLines(con, {"Error: The Picture Ratio 1:" + std::to_string(ratio + 1) +
                          " you asked for is not available in file.",
                      "       Maximum Ratio is 1:" + std::to_string(count) + "."});
    log.LogLine("   Error: Picture Ratio requested not available");
    return Outcome::kFailed;
  }
  for (int i = first; i <= ratio; ++i) {
    if (!levelInsideFile(header, i, input.size())) {
      framedLines(con, {"Error: The Picture Ratio 1:" + std::to_string(i + 1) + " lies outside the file."});
      log.LogLine("   Error: Picture Ratio outside file");
      return Outcome::kFailed;
    }
  }

  if (info >= 1) {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "E"}, {kLightGrey, "xtracting "}, {kWhite, "r"},
                    {kLightGrey, "atio"}, {kDarkGrey, "....... "}});
    if (fixedLevels) {
      writeRuns(con, {{kLightGreen, "1:" + std::to_string(first + 1) + " "}, {kGreen, "to "},
                      {kLightGreen, "1:" + std::to_string(ratio + 1)}});
    } else {
      con.write(kLightGreen, "1:" + std::to_string(ratio + 1));
    }
    con.newline();
  }
  const int shown = first;
  writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "s"},
                  {kLightGrey, "ize"}, {kDarkGrey, "......... "}});
  con.write(kLightGreen, std::to_string(header.width[shown]));
  con.write(kGreen, "x");
  con.write(kLightGreen, std::to_string(header.height[shown]));
  con.newline();

  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "O"}, {kLightGrey, "utput "}, {kWhite, "f"},
                  {kLightGrey, "ilename"}, {kDarkGrey, "........ "}});
  if (format.screen) {
    const bool shownOk = ShowScreenPreview(input, header, ratio, con, bareName(path));
    if (info >= 1) {
      writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "losing "}, {kWhite, "F"},
                      {kLightGrey, "iles"}, {kDarkGrey, ".......... "}, {kLightGreen, "Ok"}});
      con.newline();
    }
    return shownOk ? Outcome::kConverted : Outcome::kFailed;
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
  if (!format.writer) {
    errorBlock(con, {"Writing " + std::string(format.extension) + " pictures is not available in this build."});
    return Outcome::kFailed;
  }
  const PictureWriter& writer = format.writer();
  if (pathKindOf(outPath) == PathKind::kFile) {
    if (info >= 1) writeRuns(con, {{kLightRed, "Exist"}, {kDarkGrey, "..."}, {kRed, " Deleting"}, {kDarkGrey, "... "}});
    // The older file is replaced when the new one is complete.
    log.LogLine("   Output exist.. deleting..");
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
    WriteJob job{header, input, ratio, *out, info, opt.paletteConvert, con, log, spinner, run.remap};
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
  if (info >= 1) {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "losing "}, {kWhite, "F"},
                    {kLightGrey, "iles"}, {kDarkGrey, ".......... "}, {kLightGreen, "Ok"}});
    con.newline();
  }
  return Outcome::kConverted;
}

}  // namespace m8
