// A picture to an M8 file: the picture as ratio 1:1, and every smaller
// ratio made from the one before, read back from the output, or filtered
// from ratio 1:1's colours as it comes.
#include <optional>
#include <string>

#include "formats/registry.h"
#include "pipeline/creation.h"
#include "pipeline/filtered_ratios.h"
#include "pipeline/pipeline.h"
#include "pipeline/scaled_picture.h"
#include "pipeline/report_steps.h"
#include "pipeline/texture_fields.h"
#include "report/blocks.h"
#include "texture/chain.h"

namespace m8 {

namespace {

// Builds ratio q from ratio q-1, read back from the output: pixel (x, y) is
// pixel (2x, 2y) of ratio q-1 (a side of 1 keeps its one row or column).
// False with the error block shown when the output fails.
bool buildRatio(Creation& made, const M8Header& h, int q) {
  Output& out = made.out();
  const int32_t pw = h.width[q - 1];
  std::vector<uint8_t> row(static_cast<size_t>(pw));
  std::vector<uint8_t> halved;
  try {
    for (int64_t k = 0; k < h.height[q]; ++k) {
      const int64_t at = levelRowOffset(h, q - 1, 2 * k);
      if (out.readAt(static_cast<uint64_t>(at), row) != row.size()) {
        made.levelFailed("ratio 1:" + std::to_string(q) + " ends early in the output.");
        return false;
      }
      halveRow(row, static_cast<size_t>(h.width[q]), halved);
      out.write(halved);
      if (made.info() == 2) made.spinner().turn();
    }
  } catch (const IoError& e) {
    made.levelFailed(std::string(e.what()) + ".");
    return false;
  }
  made.levelDone();
  return true;
}

}  // namespace

Outcome CreateM8(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run,
                 const TextureFields& fields) {
  Creation made(*textureKindOfVersion(M8_VERSION_8BIT), input, run, fields);
  Console& con = made.con();
  const int info = made.info();

  made.start();
  std::unique_ptr<PictureReader> reader = m8ReaderFor(from, fields.scaleTo);
  if (!reader) return made.failed({"Reading these pictures is not available in this build."});
  PictureSize size;
  if (ReadFailure f = reader->readHeader(input, size); !f.empty()) return made.failed(f);
  const int32_t w = size.width, h = size.height;
  if (w % 2 != 0 || h % 2 != 0) return made.failed({"File Size is not multiple of 2 (16, 32, 64, 128 or 256)."});
  if (w <= 0 || h <= 0 || w > M8_MAX_SIDE || h > M8_MAX_SIDE) {
    return made.failed({"Picture size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range (2 to " +
                        std::to_string(M8_MAX_SIDE) + ")."});
  }
  M8Header header;
  int n = computeLevelChain(header, w, h);
  if (fields.singleLevel) n = keepFirstLevel(header);
  made.headerRead();

  if (info >= 1) {
    con.newline();
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "alette "}, {kWhite, "D"},
                    {kLightGrey, "ata"}, {kDarkGrey, "......... "}});
  } else {
    con.write(kDarkGrey, " - ");
  }
  if (ReadFailure f = reader->readPalette(input, header.palette); !f.empty()) return made.failed(f);
  if (info >= 1) {
    okLine(con);
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "C"}, {kLightGrey, "onverting "}, {kWhite, "P"},
                    {kLightGrey, "alette"}, {kDarkGrey, "... "}});
  }
  if (!made.nameFits(false)) return Outcome::kFailed;
  if (ReadFailure f = applyFields(header, fields, made.options(), made.ownName()); !f.empty()) return made.failed(f);
  if (!made.open()) return Outcome::kFailed;
  header.version = M8_VERSION_8BIT;

  Output& out = made.out();
  Spinner& spinner = made.spinner();
  const bool written = made.guarded(path, [&] {
    const M8HeaderBytes bytes = writeM8Header(header);
    out.write(bytes);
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
        out.placeAhead(static_cast<uint64_t>(levelRowOffset(header, q, r)), indices);
      } catch (const IoError& e) {
        placeFailure = std::string(e.what()) + ".";
      }
    });
    ColourRowsSink ownColours(*filtered, w);
    if (reader->giveColours(ownColours)) {
      reader->readPixels(input, size, out, spinner);
    } else if (made.options().filteredRatios) {
      PaletteColoursTap tap(out, header.palette, *filtered, w);
      reader->readPixels(input, size, tap, spinner);
    } else {
      filtered.reset();
      reader->readPixels(input, size, out, spinner);
    }
    spinner.back();
    if (out.size() != static_cast<uint64_t>(header.offset[0]) + static_cast<uint64_t>(w) * static_cast<uint64_t>(h)) {
      made.failed({reader->incompleteMessage()});
      return false;
    }
    if (info >= 1) okLine(con);
    readerDetails(con, info, reader->details());

    return made.buildLevels(n, [&](int q) {
      if (!filtered) return buildRatio(made, header, q);
      if (!placeFailure.empty() || !filtered->complete()) {
        made.levelFailed(placeFailure.empty() ? "the filtered ratios are incomplete." : placeFailure);
        return false;
      }
      made.levelDone();
      return true;
    });
  });
  if (!written) return Outcome::kFailed;
  return made.finished(n, w, h);
}

}  // namespace m8
