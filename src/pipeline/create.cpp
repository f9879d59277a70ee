#include <optional>
#include <string>

#include "base/ascii.h"
#include "platform/dir.h"
#include "formats/registry.h"
#include "pipeline/filtered_ratios.h"
#include "pipeline/pipeline.h"
#include "pipeline/report_steps.h"
#include "pipeline/texture_fields.h"
#include "texture/chain.h"
#include "pipeline/naming.h"
#include "report/blocks.h"

namespace m8 {

namespace {

// The error of a level that cannot be read back or written: the system's
// reason on its second line.
void levelFailed(Console& con, Log& log, Spinner& spinner, const std::string& reason) {
  spinner.back();
  errorBlock(con, log, {"Could not create MipMap.", reason});
}

// Builds ratio q from ratio q-1, read back from the output: pixel (x, y) is
// pixel (2x, 2y) of ratio q-1 (a side of 1 keeps its one row or column).
// False with the error block shown when the output fails.
bool buildRatio(Output& out, const M8Header& h, int q, int info, Console& con, Log& log, Spinner& spinner) {
  const int32_t pw = h.width[q - 1];
  std::vector<uint8_t> row(static_cast<size_t>(pw));
  std::vector<uint8_t> halved;
  try {
    for (int64_t k = 0; k < h.height[q]; ++k) {
      const int64_t at = levelRowOffset(h, q - 1, 2 * k);
      if (out.readAt(static_cast<uint64_t>(at), row) != row.size()) {
        levelFailed(con, log, spinner, "ratio 1:" + std::to_string(q) + " ends early in the output.");
        return false;
      }
      halveRow(row, static_cast<size_t>(h.width[q]), halved);
      out.write(halved);
      if (info == 2) spinner.turn();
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

Outcome CreateM8(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run,
                 const TextureFields& fields) {
  Console& con = run.console;
  Log& log = run.log;
  const OptionSet& opt = run.options;
  const int info = opt.infoLevel;

  readingHeaderCaption(con);
  std::unique_ptr<PictureReader> reader = from.makeReader ? from.makeReader() : nullptr;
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
  if (w % 2 != 0 || h % 2 != 0) {
    errorBlock(con, log, {"File Size is not multiple of 2 (16, 32, 64, 128 or 256)."});
    return Outcome::kFailed;
  }
  if (w <= 0 || h <= 0 || w > M8_MAX_SIDE || h > M8_MAX_SIDE) {
    errorBlock(con, log, {"Picture size " + std::to_string(w) + "x" + std::to_string(h) +
                     " is out of range (2 to " + std::to_string(M8_MAX_SIDE) + ")."});
    return Outcome::kFailed;
  }
  M8Header header;
  int n = computeLevelChain(header, w, h);
  if (fields.singleLevel) n = keepFirstLevel(header);
  okLine(con);
  headerFieldsLine(run, fields);

  const std::string outPath = fields.outputPath.empty() ? run.outputs.pathFor(path, "M8") : fields.outputPath;
  const std::string outName(bareName(outPath));
  creatingMipMapCaption(con, run, outPath);
  if (info >= 1) {
    con.newline();
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "alette "}, {kWhite, "D"},
                    {kLightGrey, "ata"}, {kDarkGrey, "......... "}});
  } else {
    con.write(kDarkGrey, " - ");
  }
  if (ReadFailure f = reader->readPalette(input, header.palette); !f.empty()) {
    errorBlock(con, log, f);
    return Outcome::kFailed;
  }
  if (info >= 1) {
    okLine(con);
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "C"}, {kLightGrey, "onverting "}, {kWhite, "P"},
                    {kLightGrey, "alette"}, {kDarkGrey, "... "}});
  }
  const std::string fieldName = opt.alternatePath + lowerAscii(outName);
  if (usesOwnName(fields, opt) && fieldName.size() > 32) {
    errorBlock(con, log, {"Name of MipMap is too long (should not exceed 32 chars).", "Bad: " + displayName(fieldName)});
    return Outcome::kFailed;
  }
  if (ReadFailure f = applyFields(header, fields, opt, fieldName); !f.empty()) {
    errorBlock(con, log, f);
    return Outcome::kFailed;
  }
  std::unique_ptr<Output> out = openCreatedOutput(con, log, outPath, input, run);
  if (!out) return Outcome::kFailed;
  header.version = M8_VERSION_8BIT;

  Spinner spinner(con);
  CursorPos percentPlace;
  const bool written = runGuarded(con, log, spinner, displayName(bareName(path)), writeNameOf(run, outPath), [&] {
    const M8HeaderBytes bytes = writeM8Header(header);
    out->write(bytes);
    if (info >= 1) okLine(con);
    pictureDataCaption(con, info);
    spinner.place();
    // Filtered ratios are made along with ratio 1:1, from its colours (a
    // quantised picture's own, or the palette's), and placed behind it as
    // their rows come.
    std::string placeFailure;
    std::optional<FilteredRatios> filtered;
    filtered.emplace(header, n, header.palette, [&](int q, int32_t r, std::span<const uint8_t> indices) {
      if (!placeFailure.empty()) return;
      try {
        out->placeAhead(static_cast<uint64_t>(levelRowOffset(header, q, r)), indices);
      } catch (const IoError& e) {
        placeFailure = std::string(e.what()) + ".";
      }
    });
    ColourRowsSink ownColours(*filtered, w);
    if (reader->giveColours(ownColours)) {
      reader->readPixels(input, size, *out, spinner);
    } else if (opt.filteredRatios) {
      PaletteColoursTap tap(*out, header.palette, *filtered, w);
      reader->readPixels(input, size, tap, spinner);
    } else {
      filtered.reset();
      reader->readPixels(input, size, *out, spinner);
    }
    spinner.back();
    if (out->size() != static_cast<uint64_t>(header.offset[0]) + static_cast<uint64_t>(w) * static_cast<uint64_t>(h)) {
      errorBlock(con, log, {reader->incompleteMessage()});
      return false;
    }
    if (info >= 1) okLine(con);
    readerDetails(con, info, reader->details());

    const auto build = [&](int q) {
      if (!filtered) return buildRatio(*out, header, q, info, con, log, spinner);
      if (!placeFailure.empty() || !filtered->complete()) {
        levelFailed(con, log, spinner, placeFailure.empty() ? "the filtered ratios are incomplete." : placeFailure);
        return false;
      }
      if (info == 2) {
        spinner.back();
        okLine(con);
      }
      return true;
    };
    if (!buildRatios(con, spinner, info, n, percentPlace, build)) return false;
    // A failure to put the file in place is shown over the percentage.
    if (info < 2) con.moveTo(percentPlace);
    commitOutput(*out, outPath, input, run);
    return true;
  });
  if (!written) return Outcome::kFailed;
  ratiosDone(con, percentPlace, info, n);
  originalSizeNotice(run, w, h, fields.originalWidth, fields.originalHeight, fields.originalGamePath);
  rendererNotices(run, true, w, h);
  return Outcome::kConverted;
}

}  // namespace m8
