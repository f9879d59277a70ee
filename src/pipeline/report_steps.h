#pragma once
// Report steps and checks the M8 and M32 pipelines share: both report a
// conversion the same way, whatever the depth of the MipMap.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/file.h"
#include "files/io.h"
#include "pipeline/naming.h"
#include "pipeline/pipeline.h"
#include "report/blocks.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

// The "Reading Header" caption every conversion starts with.
void readingHeaderCaption(Console& con);
// The "Ok" that ends a step's line.
void okLine(Console& con);
// Logs an output that already exists (it is replaced when the new one is
// complete), and shows it when onConsole.
void existingOutputNotice(Console& con, Log& log, bool onConsole, const std::string& outPath);

// -- Extraction --

// The start of the "Extracting ratio" line, at -I1 and above.
void extractingRatioCaption(Console& con);
// The line of ratio i (0-based) in the list of those found; at -I2 with its offset.
void ratioListLine(Console& con, int i, int64_t width, int64_t height, int64_t offset, int info);
// The list of the count ratios found, of an M8 or M32 header.
template <class Header>
void listRatios(Console& con, const Header& h, int count, int info) {
  for (int i = 0; i < count; ++i) {
    ratioListLine(con, i, static_cast<int64_t>(h.width[i]), static_cast<int64_t>(h.height[i]),
                  static_cast<int64_t>(h.offset[i]), info);
  }
}
// Reports the number of ratios found; false with the error shown when there is none.
bool reportRatioCount(Console& con, Log& log, int count);
// False with the error shown when ratio (0-based) is not among the count found.
bool ratioAvailable(Console& con, Log& log, int ratio, int count);
// Shows the error of a ratio (0-based) that lies outside the file.
void ratioOutsideFile(Console& con, Log& log, int ratio);
// The "Picture size" line of the level written.
void pictureSizeLine(Console& con, int64_t width, int64_t height);
// The "Output filename" caption.
void outputFilenameCaption(Console& con);
// Shows and logs the output's name: its path below its folder, or its bare name.
void showOutputName(Console& con, Log& log, const RunContext& run, const std::string& outPath);
// The caption of the writing step.
void writingCaption(Console& con, int info);
// The "Ok" of a picture written.
void writtenOk(Console& con, int info);
// The "Closing Files" line, at -I1 and above.
void closingLine(Console& con, int info);

// The name a failure to write an output gives it: its bare name, or inside
// an archive the archive and the entry (ARCHIVE/entry), as displayed.
inline std::string writeNameOf(const RunContext& run, const std::string& outPath) {
  return displayName(run.outputs.archive() ? std::string_view(outPath) : bareName(outPath));
}

// The error of an output that could not be written or put in place, where
// the work stopped (`spinner`'s place): "Could not write NAME: why.".
void commitFailed(Console& con, Log& log, Spinner& spinner, const std::string& writeName, const std::string& why);

// Runs body (true when the conversion may go on) with the spinner running;
// a read or write failure erases the spinner and shows (and logs) the error
// naming readName or writeName (as displayed). False when body or the files failed.
template <class Body>
bool runGuarded(Console& con, Log& log, Spinner& spinner, const std::string& readName, const std::string& writeName,
                Body&& body) {
  try {
    return body();
  } catch (const ReadError& e) {
    spinner.erase();
    errorBlock(con, log, {"Could not read " + readName + ": " + e.what() + "."});
    return false;
  } catch (const IoError& e) {
    commitFailed(con, log, spinner, writeName, e.what());
    return false;
  }
}

// Writes the output with write(out, spinner), commits it and notes it as
// written by the run, and reports it, from the notice of an older output to
// the "Closing Files" line; path is the input's.
template <class Write>
Outcome writeExtracted(Console& con, Log& log, int info, const std::string& path, InputFile& input,
                       const std::string& outPath, RunContext& run, Write&& write) {
  existingOutputNotice(con, log, info >= 1, outPath);
  log.LogLine("   Writing Header..");
  std::unique_ptr<Output> out = openOutput(con, outPath, input, run);
  if (!out) return Outcome::kFailed;
  Spinner spinner(con);
  spinner.place();
  const bool written = runGuarded(con, log, spinner, displayName(bareName(path)), writeNameOf(run, outPath), [&] {
    write(*out, spinner);
    commitOutput(*out, outPath, input, run, spinner);
    return true;
  });
  if (!written) return Outcome::kFailed;
  writtenOk(con, info);
  closingLine(con, info);
  return Outcome::kConverted;
}

// -- Creation --

// The "Creating MipMap" caption and the output's name: in a tree (-S, -O)
// its path below its folder.
void creatingMipMapCaption(Console& con, const RunContext& run, const std::string& outPath);
// The output of a creation: nullptr, with the error shown, when the input
// or an output written earlier in the run stands at outPath or when it
// cannot be opened; an older file there is logged (it is replaced once the
// new one is complete).
std::unique_ptr<Output> openCreatedOutput(Console& con, Log& log, const std::string& outPath, InputFile& input,
                                              RunContext& run);
// The header's name fields of an M8 or M32 header: the MipMap's name (its
// length checked before) and the next frame's, cut to its field.
template <class Header>
void setNameFields(Header& h, const std::string& name, const std::string& animName) {
  std::copy_n(name.begin(), std::min(name.size(), h.name.size()), h.name.begin());
  std::copy_n(animName.begin(), std::min(animName.size(), h.animName.size()), h.animName.begin());
}
// The "Picture Data" caption, at -I1 and above.
void pictureDataCaption(Console& con, int info);
// What the reader noted of the picture, at -I2.
void readerDetails(Console& con, int info, const std::vector<std::string>& lines);

// The smaller ratios, n of them after ratio 1:1:
// The "Creating Ratios" caption (-I1 and above, with the count at -I2);
// returns where the percentages are written.
CursorPos creatingRatiosCaption(Console& con, Spinner& spinner, int info, int n);
// The line of ratio q (1-based after 1:1) at -I2.
void ratioLine(Console& con, Spinner& spinner, int info, int q);
// The percentage done after ratio q, below -I2.
void ratioPercent(Console& con, CursorPos at, int info, int q, int n);
// The closing "100% (N MipMap Ratios)", below -I2.
void ratiosDone(Console& con, CursorPos at, int info, int n);

// A notice of the file being converted (its output is made all the same):
// its lines in the block and the log (noticeLines), the first noted in
// run.file.notices for the run's list at its end, so that line should say
// the most on its own.
void notice(RunContext& run, const std::vector<std::string>& lines);
// A notice counted in the run's list whose words the block already shows
// on a line of its own (the "Header fields" line's "no original found").
inline void noteNotice(RunContext& run, std::string firstLine) { run.file.notices.push_back(std::move(firstLine)); }

// The notices of a created MipMap that the game or older renderers cannot
// show as it is (the file is written all the same): an M8 of more than
// 65536 pixels at 1:1, and a side that is not a power of two. One line
// each, logged as well.
void rendererNotices(RunContext& run, bool m8, int64_t width, int64_t height);
// The notice of a texture made at another size than its original (of
// `originalWidth` x `originalHeight`, at `gamePath`, see texture_use.h)
// where the game shows it differently: on walls and on the screen.
void originalSizeNotice(RunContext& run, int64_t width, int64_t height, int64_t originalWidth,
                        int64_t originalHeight, const std::string& gamePath);

// Builds ratios 1 to n with build(q), false when it fails (its error shown),
// with the report of each; at is where the percentages are written.
template <class Build>
bool buildRatios(Console& con, Spinner& spinner, int info, int n, CursorPos& at, Build&& build) {
  at = creatingRatiosCaption(con, spinner, info, n);
  for (int q = 1; q <= n; ++q) {
    ratioLine(con, spinner, info, q);
    if (!build(q)) return false;
    ratioPercent(con, at, info, q, n);
  }
  return true;
}

}  // namespace m8
