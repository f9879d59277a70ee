// A texture's cell on its folder's contact sheet (-F6): the report of an
// extraction, its chosen ratio scaled to the cell in place of a picture
// file. The run composes and writes the sheet once its folder is done.
#include <string>

#include "formats/rgba.h"
#include "pipeline/pipeline.h"
#include "pipeline/report_steps.h"
#include "pipeline/sheet_layout.h"
#include "texture/cell_scale.h"
#include "texture/m32_header.h"
#include "texture/m8_header.h"

namespace m8 {
namespace {

std::string sizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// What both kinds share once the header is read: the ratio's checks, the
// report and the rows of the ratio through `readRow(r, rgbaRow)`.
template <class Header, class Inside, class ReadRow>
Outcome makeCell(const Header& header, int count, std::string_view kind, bool opaque, InputFile& input,
                 RunContext& run, Inside inside, ReadRow readRow) {
  Console& con = run.console;
  Log& log = run.log;
  const int info = run.options.infoLevel;
  const int ratio = run.options.pictureRatio;
  SheetCell& cell = *run.file.sheetCell;
  // Ratio 1:1 stands in the facts until the chosen ratio is known to exist; its own size then
  // replaces this one.
  cell.facts = sizeText(header.width[0], header.height[0]) + " " + std::string(kind);
  // Set before the first check so that each failing return below leaves the cell marked. A missing
  // ratio overwrites it with its own words, and only a finished scaling clears it.
  cell.note = "damaged";

  if (!reportRatioCount(con, log, count)) return Outcome::kFailed;
  if (info >= 1) listRatios(con, header, count, info);
  // pictureRatio counts from 0: with 7 ratios, 6 is the last one present and 7 is reported as 1:8.
  // A missing ratio is not a failure here: the cell carries a note in place of a picture, and the
  // file still counts as converted.
  const bool present = ratio < count;
  // present is tested first, so the level's place in the file is only looked up for a ratio that
  // the header holds.
  if (present && !inside(header, ratio, input.size())) {
    ratioOutsideFile(con, log, ratio);
    return Outcome::kFailed;
  }
  if (info >= 1) {
    extractingRatioCaption(con);
    con.write(present ? kLightGreen : kLightRed, "1:" + std::to_string(ratio + 1));
    con.newline();
  }
  if (!present) {
    cell.note = "no ratio 1:" + std::to_string(ratio + 1);
    notice(run, {"The Picture Ratio 1:" + std::to_string(ratio + 1) + " is not in the file (Maximum Ratio is 1:" +
                     std::to_string(count) + "): its cell says so."});
  } else {
    const auto w = static_cast<uint32_t>(header.width[ratio]), h = static_cast<uint32_t>(header.height[ratio]);
    pictureSizeLine(con, w, h);
    cell.facts = sizeText(w, h) + " " + std::string(kind);
  }

  outputFilenameCaption(con);
  con.write(kLightGreen, displayName(run.file.sheetShown));
  con.newline();
  log.LogLine("   Output is " + run.file.sheetShown);
  // Leaves before the scaling, as there are no rows to read. The note set above stays in the cell.
  if (!present) {
    closingLine(con, info);
    return Outcome::kConverted;
  }

  if (info >= 1) {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "S"}, {kLightGrey, "caling to the "}, {kWhite, "c"},
                    {kLightGrey, "ell"}, {kDarkGrey, ".... "}});
  } else {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "onverting "}, {kWhite, "F"},
                    {kLightGrey, "ile"}, {kDarkGrey, "........ "}});
  }
  log.LogLine("   Scaling to the cell..");
  const auto w = static_cast<uint32_t>(header.width[ratio]), h = static_cast<uint32_t>(header.height[ratio]);
  Spinner spinner(con);
  spinner.place();
  const bool scaled = runGuarded(con, log, spinner, displayName(bareName(run.file.sheetShown)),
                                 displayName(run.file.sheetShown), [&] {
    // Rows go through one at a time, from top to bottom, so this function holds a single source
    // row however tall the picture is. The buffer takes 4 bytes a pixel, and w is widened first so
    // that the product is not computed in 32 bits.
    CellScaler scaler(w, h, opaque);
    std::vector<uint8_t> row(size_t{w} * 4);
    for (uint32_t r = 0; r < h; ++r) {
      readRow(r, row);
      scaler.push(row);
      spinner.turn();
    }
    // The cell is filled only after the last row, so a read that fails halfway leaves its size and
    // pixels as they were.
    cell.width = scaler.size().width;
    cell.height = scaler.size().height;
    cell.rgba = scaler.take();
    cell.opaque = opaque;
    // The body has no false of its own: a failure arrives as an exception, which runGuarded
    // reports and turns into false.
    return true;
  });
  if (!scaled) return Outcome::kFailed;
  // The spinner is still on the open caption line and has to make way for the "Ok".
  spinner.erase();
  if (info >= 1) {
    writeRuns(con, {{kLightGreen, sizeText(cell.width, cell.height) + " "}, {kLightGreen, "Ok"}});
    con.newline();
  } else {
    writeRuns(con, {{kWhite, "■ "}, {kLightGreen, "Ok"}});
    con.newline();
  }
  // An empty note is what tells a finished cell from a damaged one or one without the ratio.
  cell.note.clear();
  closingLine(con, info);
  return Outcome::kConverted;
}

}  // namespace

// An M8 row holds one palette index a pixel, so each row is read as indices and then expanded
// through the header's palette. The cell is passed on as opaque.
Outcome SheetCellOfM8(const std::string& path, InputFile& input, RunContext& run) {
  (void)path;
  readingHeaderCaption(run.console);
  M8HeaderBytes raw{};
  readPadded(input, 0, raw);
  const M8Header header = readM8Header(raw);
  const int ratio = run.options.pictureRatio;
  // Worked out once, ahead of the rows, since all of them use the same palette.
  const PaletteColours colours = paletteColours(header.palette);
  return makeCell(header, countRatios(header), "M8", true, input, run, m8LevelInsideFile,
                  [&](uint32_t r, std::vector<uint8_t>& rgba) {
                    // The row buffer is RGBA, so a buffer of 256 bytes stands for 64 pixels and as
                    // many index bytes in the file.
                    const size_t w = rgba.size() / 4;
                    std::vector<uint8_t> indices(w);
                    // A short read becomes a ReadError. makeCell calls this lambda only inside
                    // runGuarded, which catches it, shows the error and makes the outcome a
                    // failure.
                    if (input.readAt(static_cast<uint64_t>(levelRowOffset(header, ratio, r)), indices) != w) {
                      throw ReadError("the file ends inside a picture row");
                    }
                    expandIndices(colours, indices, rgba.data());
                  });
}

// An M32 row already has 4 bytes a pixel, so it is read straight into the row buffer with no
// palette step. The cell is passed on as not opaque.
Outcome SheetCellOfM32(const std::string& path, InputFile& input, RunContext& run) {
  (void)path;
  readingHeaderCaption(run.console);
  M32HeaderBytes raw{};
  readPadded(input, 0, raw);
  const M32Header header = readM32Header(raw);
  const int level = run.options.pictureRatio;
  return makeCell(header, countM32Levels(header), "M32", false, input, run, m32LevelInsideFile,
                  [&](uint32_t r, std::vector<uint8_t>& rgba) {
                    // The buffer is exactly one row long, so fewer bytes mean that the file stops
                    // inside this row.
                    if (input.readAt(m32LevelRowOffset(header, level, r), rgba) != rgba.size()) {
                      throw ReadError("the file ends inside a picture row");
                    }
                  });
}

}  // namespace m8
