#pragma once
// One texture being made from a picture: the steps its M8 and M32
// pipelines and the unchanged path (its original's bytes written back)
// share, in their order, so that all three report and fail alike:
//   start()       the "Reading Header" caption;
//   headerRead()  its "Ok", the "Header fields" line, the output's path
//                 and the "Creating MipMap" caption;
//   nameFits()    the name the header gets, checked against the kind's field;
//   open()        the output, refused when the run has one at its path;
//   guarded()     the writing, a read or write failure shown by name,
//                 buildLevels() and commit() within it;
//   finished()    the closing percentage and the notices of the texture
//                 made (its size against its original's, the renderers').
#include <memory>
#include <string>

#include "files/file.h"
#include "pipeline/pipeline.h"
#include "pipeline/report_steps.h"
#include "pipeline/texture_fields.h"
#include "pipeline/texture_kinds.h"
#include "report/blocks.h"

namespace m8 {

class Creation {
 public:
  // `input` is the picture, open.
  Creation(const TextureKind& kind, InputFile& input, RunContext& run, const TextureFields& fields);

  Console& con() { return run_.console; }
  Log& log() { return run_.log; }
  const OptionSet& options() const { return run_.options; }
  int info() const { return run_.options.infoLevel; }
  const TextureFields& fields() const { return fields_; }

  void start() { readingHeaderCaption(con()); }
  // The error block of a step that fails; always kFailed.
  Outcome failed(const ReadFailure& lines);
  void headerRead();

  // The output (set by headerRead): the path the fields name (NAME.m32.png
  // made NAME.m32), else the picture's with the kind's extension.
  const std::string& outPath() const { return outPath_; }
  // The name the header gets from the file's: -N's prefix and the output's
  // name in lower case.
  const std::string& ownName() const { return ownName_; }
  // False, with the error shown (after " - " when dashFirst), when the
  // header gets its own name (usesOwnName) and it is longer than the
  // kind's name field.
  bool nameFits(bool dashFirst);

  // Opens the output; false with the error shown.
  bool open();
  Output& out() { return *out_; }
  Spinner& spinner() { return spinner_; }

  // Runs body (true when the creation may go on) with the files guarded: a
  // failure to read names `readShown`'s bare name (the picture, or the
  // original written back), one to write the output.
  template <class Body>
  bool guarded(const std::string& readShown, Body&& body) {
    return runGuarded(con(), log(), spinner_, displayName(bareName(readShown)), writeNameOf(run_, outPath_),
                      std::forward<Body>(body));
  }
  // The error of a level that cannot be read back or written: the
  // system's reason on its second line.
  void levelFailed(const std::string& reason);
  // The end of a level's line at -I2.
  void levelDone();
  // Builds ratios 1 to n with build(q) (false when it failed, its error
  // shown), reported as they come, and commits the output.
  template <class Build>
  bool buildLevels(int n, Build&& build) {
    if (!buildRatios(con(), spinner_, info(), n, percentPlace_, std::forward<Build>(build))) return false;
    // A failure to put the file in place is shown over the percentage.
    if (info() < 2) con().moveTo(percentPlace_);
    commit();
    return true;
  }
  // Puts the output in place and notes it as written by the run.
  void commit();
  // After the guarded writing: the closing "100% (N MipMap Ratios)" and
  // the notices of a texture of width x height (originalSizeNotice,
  // rendererNotices); kConverted.
  Outcome finished(int n, int64_t width, int64_t height);

 private:
  const TextureKind& kind_;
  InputFile& input_;
  RunContext& run_;
  const TextureFields& fields_;
  std::string outPath_;
  std::string ownName_;
  std::unique_ptr<Output> out_;
  Spinner spinner_;
  CursorPos percentPlace_;
};

}  // namespace m8
