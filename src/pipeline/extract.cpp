/*
 * Turns one level of an M8 texture, or a fixed run of levels, into a picture file or a screen
 * preview. The header comes first, and the level count and the place of each wanted level in the
 * file are checked before pixels are handed on. A sheet cell leaves for its own function at the
 * start, and a screen format leaves before an output path is used. Otherwise the format's writer
 * gets a WriteJob inside writeExtracted().
 */
#include <string>

#include "base/ascii.h"
#include "platform/dir.h"
#include "formats/registry.h"
#include "pipeline/pipeline.h"
#include "pipeline/naming.h"
#include "report/blocks.h"
#include "pipeline/preview.h"
#include "pipeline/report_steps.h"

namespace m8 {

Outcome ExtractM8(const std::string& path, InputFile& input, RunContext& run) {
  Console& con = run.console;
  Log& log = run.log;
  const OptionSet& opt = run.options;
  const PictureFormat& format = *formatForOption(opt.outputFormat);
  if (format.sheets && run.file.sheetCell) return SheetCellOfM8(path, input, run);
  // The last level written: a format of fixed levels (WAL) writes levels 0
  // to its last one whatever -R says, the others the level -R chose.
  const bool fixedLevels = format.fixedLastLevel >= 0;
  // With a fixedLastLevel of 3, first is 0 and ratio is 3, so four levels are covered; with -1 and
  // a pictureRatio of 2, both are 2.
  const int ratio = fixedLevels ? format.fixedLastLevel : opt.pictureRatio;
  const int first = fixedLevels ? 0 : ratio;
  const int info = opt.infoLevel;

  readingHeaderCaption(con);
  M8HeaderBytes raw{};
  readPadded(input, 0, raw);
  const M8Header header = readM8Header(raw);
  const int count = countRatios(header);
  if (!reportRatioCount(con, log, count)) return Outcome::kFailed;
  if (info >= 1) listRatios(con, header, count, info);

  // ratio is the highest index used below, so this one check covers the loop's whole range.
  if (!ratioAvailable(con, log, ratio, count)) return Outcome::kFailed;
  for (int i = first; i <= ratio; ++i) {
    if (!m8LevelInsideFile(header, i, input.size())) {
      ratioOutsideFile(con, log, i);
      return Outcome::kFailed;
    }
  }

  if (info >= 1) {
    extractingRatioCaption(con);
    if (fixedLevels) {
      // Indexes count from 0 and the report from 1: levels 0 to 3 show as "1:1 to 1:4".
      writeRuns(con, {{kLightGreen, "1:" + std::to_string(first + 1) + " "}, {kGreen, "to "},
                      {kLightGreen, "1:" + std::to_string(ratio + 1)}});
    } else {
      con.write(kLightGreen, "1:" + std::to_string(ratio + 1));
    }
    con.newline();
  }
  const int shown = first;
  pictureSizeLine(con, header.width[shown], header.height[shown]);

  outputFilenameCaption(con);
  if (format.screen) {
    const bool shownOk = ShowScreenPreview(input, header, ratio, con, log, bareName(path));
    closingLine(con, info);
    return shownOk ? Outcome::kConverted : Outcome::kFailed;
  }

  const std::string& outPath = run.file.name.picturePath;
  showOutputName(con, log, run, outPath);

  writingCaption(con, info);
  if (outputRefused(outPath, input, run)) return Outcome::kFailed;
  if (!format.writer) {
    errorBlock(con, log, {"Writing " + std::string(format.extension) + " pictures is not available in this build."});
    return Outcome::kFailed;
  }
  const PictureWriter& writer = format.writer();
  return writeExtracted(con, log, info, path, input, outPath, run, [&](Output& out, Spinner& spinner) {
    WriteJob job{header, input, ratio, out, info, opt.paletteConvert, con, log, spinner, run.remap};
    writer.write(job);
  });
}

}  // namespace m8
