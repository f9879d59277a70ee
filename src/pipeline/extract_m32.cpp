// An M32 file to a picture (RGBA PNG, 32-bit TGA) or the screen, with the
// report of the M8 extraction.
#include <string>

#include "base/ascii.h"
#include "formats/rgba.h"
#include "pipeline/naming.h"
#include "pipeline/pipeline.h"
#include "pipeline/preview.h"
#include "pipeline/report_steps.h"
#include "platform/dir.h"
#include "report/blocks.h"
#include "texture/m32_header.h"

namespace m8 {

// Keeps the order of ExtractM8, but for a single level: the format's fixedLastLevel is not
// consulted, so the level of -R is checked first even when the format is refused further down. A
// failed check returns kFailed where it is found, before writeExtracted() is reached.
Outcome ExtractM32(const std::string& path, InputFile& input, RunContext& run) {
  Console& con = run.console;
  Log& log = run.log;
  const OptionSet& opt = run.options;
  const PictureFormat& format = *formatForOption(opt.outputFormat);
  if (format.sheets && run.file.sheetCell) return SheetCellOfM32(path, input, run);
  const int level = opt.pictureRatio;
  const int info = opt.infoLevel;

  readingHeaderCaption(con);
  M32HeaderBytes raw{};
  readPadded(input, 0, raw);
  const M32Header header = readM32Header(raw);
  const int count = countM32Levels(header);
  if (!reportRatioCount(con, log, count)) return Outcome::kFailed;
  if (info >= 1) listRatios(con, header, count, info);

  // The level must be within count before its width, height or place in the file is looked up by
  // index.
  if (!ratioAvailable(con, log, level, count)) return Outcome::kFailed;
  if (!m32LevelInsideFile(header, level, input.size())) {
    ratioOutsideFile(con, log, level);
    return Outcome::kFailed;
  }

  if (info >= 1) {
    extractingRatioCaption(con);
    con.write(kLightGreen, "1:" + std::to_string(level + 1));
    con.newline();
    // Shown at info level 2 alone; the job built below carries no paletteConvert, so the option
    // has no way to reach the RGBA writer.
    if (info == 2 && opt.paletteConvert == 2) {
      con.write(kDarkGrey, "│ ");
      con.write(kCyan, "-P2 does not apply to a 32 bpp MipMap: its colours are kept.");
      con.newline();
    }
  }
  pictureSizeLine(con, header.width[level], header.height[level]);

  outputFilenameCaption(con);
  // PCX, BMP and WAL hold 256 colours; TGA, PNG and the screen hold these.
  if (!format.rgbaWriter && !format.screen) {
    if (!format.writer) {  // a format this build leaves out
      errorBlock(con, log, {"Writing " + std::string(format.extension) + " pictures is not available in this build."});
      return Outcome::kFailed;
    }
    // Reached when the format has an 8 bpp writer only, so the message points to the formats that
    // take 32 bpp pixels.
    errorBlock(con, log, {"A 32 bpp MipMap does not fit an 8 bpp picture.",
                     "It is written as PNG (-F5) or TGA (-F2), or shown on screen (-F4)."});
    return Outcome::kFailed;
  }
  // A screen format passes the test above even without an rgbaWriter, so it must return before
  // rgbaWriter is called.
  if (format.screen) {
    const bool shown = ShowM32ScreenPreview(input, header, level, con, log, bareName(path));
    closingLine(con, info);
    return shown ? Outcome::kConverted : Outcome::kFailed;
  }

  // NAME.m32.png when an M8 file of the run makes NAME.png.
  const std::string& outPath = run.file.name.picturePath;
  showOutputName(con, log, run, outPath);
  // nameOutputs() sets keepsKind when an M8 file claims the same picture name; m8PictureThere
  // tells a picture present before the run from an M8 file converted in it. So digit.m32 becomes
  // digit.m32.png rather than digit.png.
  if (run.file.name.keepsKind) {
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "K"}, {kLightGrey, "ind in name"}, {kDarkGrey, "......... "},
                    {kCyan, run.file.name.m8PictureThere ? "an M8 file's picture of this name is there"
                                                          : "an M8 file of this name is in the run"}});
    con.newline();
  }

  writingCaption(con, info);
  if (outputRefused(outPath, input, run)) return Outcome::kFailed;
  const RgbaWriter& writer = format.rgbaWriter();
  return writeExtracted(con, log, info, path, input, outPath, run, [&](Output& out, Spinner& spinner) {
    M32WriteJob job{header, input, level, out, info, con, log, spinner};
    writer.write(job);
  });
}

}  // namespace m8
