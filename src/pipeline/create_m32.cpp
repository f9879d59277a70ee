// A picture of any kind to an M32 file: the picture as level 0, and every
// smaller level filtered from the one before, read back from the output.
#include <string>

#include "base/ascii.h"
#include "formats/rgba.h"
#include "pipeline/naming.h"
#include "pipeline/pipeline.h"
#include "pipeline/report_steps.h"
#include "pipeline/texture_fields.h"
#include "platform/dir.h"
#include "report/blocks.h"
#include "texture/m32_chain.h"

namespace m8 {
namespace {

// The error of a level that cannot be read back or written: the system's
// reason on its second line.
void levelFailed(Console& con, Log& log, Spinner& spinner, const std::string& reason) {
  spinner.back();
  errorBlock(con, log, {"Could not create MipMap.", reason});
}

// Filters level q - 1 into level q, a row at a time, read back from the
// output. False with the error block shown when the output fails.
bool buildLevel(Output& out, const M32Header& h, int q, int info, Console& con, Log& log, Spinner& spinner) {
  M32Filter filter(h.width[q - 1], h.height[q - 1], h.width[q], h.height[q]);
  std::vector<uint8_t> row(size_t{h.width[q - 1]} * M32_BYTES_PER_PIXEL);
  try {
    for (uint32_t r = 0; r < h.height[q - 1]; ++r) {
      if (out.readAt(m32LevelRowOffset(h, q - 1, r), row) != row.size()) {
        levelFailed(con, log, spinner, "ratio 1:" + std::to_string(q) + " ends early in the output.");
        return false;
      }
      if (filter.push(row)) {
        out.write(filter.row());
        if (info == 2) spinner.turn();
      }
    }
  } catch (const IoError& e) {
    levelFailed(con, log, spinner, std::string(e.what()) + ".");
    return false;
  }
  if (info == 2) {
    spinner.back();
    okLine(con);
  }
  return true;
}

}  // namespace

Outcome CreateM32(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run,
                  const TextureFields& fields) {
  Console& con = run.console;
  Log& log = run.log;
  const OptionSet& opt = run.options;
  const int info = opt.infoLevel;

  readingHeaderCaption(con);
  // A format that holds more than 256 colours has a reader of its own;
  // the others are read through their palette.
  std::unique_ptr<RgbaReader> reader;
  if (from.makeRgbaReader) {
    reader = from.makeRgbaReader();
  } else if (std::unique_ptr<PictureReader> indexed = from.makeReader ? from.makeReader() : nullptr) {
    reader = std::make_unique<PaletteRgbaReader>(std::move(indexed));
  }
  if (!reader) {
    errorBlock(con, log, {"Reading these pictures is not available in this build."});
    return Outcome::kFailed;
  }
  PictureSize size;
  if (ReadFailure f = reader->readHeader(input, size); !f.empty()) {
    errorBlock(con, log, f);
    return Outcome::kFailed;
  }
  const int32_t w = size.width, h = size.height;
  if (w < 1 || h < 1 || w > M32_MAX_SIDE || h > M32_MAX_SIDE) {
    errorBlock(con, log, {"Picture size " + std::to_string(w) + "x" + std::to_string(h) +
                     " is out of range (1 to " + std::to_string(M32_MAX_SIDE) + ")."});
    return Outcome::kFailed;
  }
  M32Header header;
  int n = computeM32Chain(header, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  if (n < 0) {
    errorBlock(con, log, {"Picture size " + std::to_string(w) + "x" + std::to_string(h) +
                         " is too large for an M32 file:",
                     "its levels would not fit the 4 GB its offsets reach."});
    return Outcome::kFailed;
  }
  if (fields.singleLevel) n = keepFirstLevel(header);
  okLine(con);
  headerFieldsLine(run, fields);

  const std::string outPath = fields.outputPath.empty() ? run.outputs.pathFor(path, "M32") : fields.outputPath;
  const std::string outName(bareName(outPath));
  creatingMipMapCaption(con, run, outPath);
  const std::string fieldName = opt.alternatePath + lowerAscii(outName);
  if (usesOwnName(fields, opt) && fieldName.size() > M32_NAME_SIZE) {
    con.write(kDarkGrey, " - ");
    errorBlock(con, log, {"Name of MipMap is too long (should not exceed 128 chars).", "Bad: " + displayName(fieldName)});
    return Outcome::kFailed;
  }
  if (info >= 1) {
    con.newline();
  } else {
    con.write(kDarkGrey, " - ");
  }
  std::unique_ptr<Output> out = openCreatedOutput(con, log, outPath, input, run);
  if (!out) return Outcome::kFailed;
  header.version = M32_VERSION;
  header.scaleX = 1.0f;
  header.scaleY = 1.0f;
  applyFields(header, fields, opt, fieldName);  // every name fits an M32's fields

  Spinner spinner(con);
  CursorPos percentPlace;
  const bool written = runGuarded(con, log, spinner, displayName(bareName(path)), writeNameOf(run, outPath), [&] {
    const M32HeaderBytes bytes = writeM32Header(header);
    out->write(bytes);
    pictureDataCaption(con, info);
    spinner.place();
    reader->readRows(input, size, *out, &spinner);
    spinner.back();
    if (out->size() != uint64_t{header.offset[0]} + m32LevelBytes(header, 0)) {
      errorBlock(con, log, {reader->incompleteMessage()});
      return false;
    }
    if (info >= 1) okLine(con);
    readerDetails(con, info, reader->details());

    if (!buildRatios(con, spinner, info, n, percentPlace,
                     [&](int q) { return buildLevel(*out, header, q, info, con, log, spinner); })) {
      return false;
    }
    // A failure to put the file in place is shown over the percentage.
    if (info < 2) con.moveTo(percentPlace);
    commitOutput(*out, outPath, input, run);
    return true;
  });
  if (!written) return Outcome::kFailed;
  ratiosDone(con, percentPlace, info, n);
  originalSizeNotice(run, w, h, fields.originalWidth, fields.originalHeight, fields.originalGamePath);
  rendererNotices(run, false, w, h);
  return Outcome::kConverted;
}

}  // namespace m8
