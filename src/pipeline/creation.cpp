/*
 * Carries one texture from its read header to its written output, keeping the state that the steps
 * hand on. headerRead() fills the output path and the header name, which nameFits(), open() and
 * commit() then use. open() must succeed before out() or commit(), since both dereference the
 * output it stores. The cursor place that buildLevels() works with is read again by finished().
 */
#include "pipeline/creation.h"

#include "base/ascii.h"
#include "pipeline/outputs.h"

namespace m8 {

Creation::Creation(const TextureKind& kind, InputFile& input, RunContext& run, const TextureFields& fields)
    : kind_(kind), input_(input), run_(run), fields_(fields), spinner_(run.console) {}

Outcome Creation::failed(const ReadFailure& lines) {
  errorBlock(con(), log(), lines);
  return Outcome::kFailed;
}

void Creation::headerRead() {
  okLine(con());
  headerFieldsLine(run_, fields_);
  // A scaleTo width of 0 means there is no scaling to report; 512x512 scaled to 256x256 logs
  // "Scaled from 512x512 to 256x256 (-K)".
  if (fields_.scaleTo.width > 0) {
    const auto shown = [](PictureSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); };
    writeRuns(con(), {{kDarkGrey, "├─── "}, {kWhite, "S"}, {kLightGrey, "caling"}, {kDarkGrey, "................ "},
                      {kLightGreen, shown(fields_.scaledFrom)}, {kGreen, " to its original's "},
                      {kLightGreen, shown(fields_.scaleTo)}, {kDarkGrey, " (-K)"}});
    con().newline();
    log().LogLine("   Scaled from " + shown(fields_.scaledFrom) + " to " + shown(fields_.scaleTo) + " (-K)");
  }
  outPath_ = fields_.outputPath;
  // Only the file's bare name is lowered; the alternatePath prefix keeps its letter case.
  ownName_ = options().alternatePath + lowerAscii(bareName(outPath_));
  creatingMipMapCaption(con(), run_, outPath_);
}

bool Creation::nameFits(bool dashFirst) {
  // A name of exactly nameSize bytes passes: with a nameSize of 32, one of 33 fails.
  if (!usesOwnName(fields_, options()) || ownName_.size() <= kind_.nameSize) return true;
  if (dashFirst) con().write(kDarkGrey, " - ");
  failed({"Name of MipMap is too long (should not exceed " + std::to_string(kind_.nameSize) + " chars).",
          "Bad: " + displayName(ownName_)});
  return false;
}

bool Creation::open() {
  out_ = openCreatedOutput(con(), log(), outPath_, input_, run_);
  return out_ != nullptr;
}

void Creation::levelFailed(const std::string& reason) {
  spinner_.back();
  failed({"Could not create MipMap.", reason});
}

void Creation::levelDone() {
  if (info() != 2) return;
  spinner_.back();
  okLine(con());
}

void Creation::commit() { commitOutput(*out_, outPath_, input_, run_, spinner_); }

Outcome Creation::finished(int n, int64_t width, int64_t height) {
  ratiosDone(con(), percentPlace_, info(), n);
  originalSizeNotice(run_, width, height, fields_.originalWidth, fields_.originalHeight, fields_.originalGamePath);
  rendererNotices(run_, kind_.version == M8_VERSION_8BIT, width, height);
  return Outcome::kConverted;
}

}  // namespace m8
