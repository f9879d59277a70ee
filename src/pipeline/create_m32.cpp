// A picture of any kind to an M32 file: the picture as level 0, and every
// smaller level filtered from the one before, read back from the output.
#include <string>

#include "formats/rgba.h"
#include "pipeline/creation.h"
#include "pipeline/pipeline.h"
#include "pipeline/scaled_picture.h"
#include "pipeline/report_steps.h"
#include "pipeline/texture_fields.h"
#include "report/blocks.h"
#include "texture/m32_chain.h"

namespace m8 {
namespace {

// Filters level q - 1 into level q, a row at a time, read back from the
// output. False with the error block shown when the output fails.
bool buildLevel(Creation& made, const M32Header& h, int q) {
  Output& out = made.out();
  M32Filter filter(h.width[q - 1], h.height[q - 1], h.width[q], h.height[q]);
  std::vector<uint8_t> row(size_t{h.width[q - 1]} * M32_BYTES_PER_PIXEL);
  try {
    for (uint32_t r = 0; r < h.height[q - 1]; ++r) {
      if (out.readAt(m32LevelRowOffset(h, q - 1, r), row) != row.size()) {
        made.levelFailed("ratio 1:" + std::to_string(q) + " ends early in the output.");
        return false;
      }
      if (filter.push(row)) {
        out.write(filter.row());
        if (made.info() == 2) made.spinner().turn();
      }
    }
  } catch (const IoError& e) {
    made.levelFailed(std::string(e.what()) + ".");
    return false;
  }
  made.levelDone();
  return true;
}

}  // namespace

Outcome CreateM32(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run,
                  const TextureFields& fields) {
  Creation made(*textureKindOfVersion(M32_VERSION), input, run, fields);
  Console& con = made.con();
  const int info = made.info();

  made.start();
  // The picture as RGBA (scaled to its original's size with -K).
  std::unique_ptr<RgbaReader> reader = rgbaReaderFor(from, fields.scaleTo);
  if (!reader) return made.failed({"Reading these pictures is not available in this build."});
  PictureSize size;
  if (ReadFailure f = reader->readHeader(input, size); !f.empty()) return made.failed(f);
  const int32_t w = size.width, h = size.height;
  if (w < 1 || h < 1 || w > M32_MAX_SIDE || h > M32_MAX_SIDE) {
    return made.failed({"Picture size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range (1 to " +
                        std::to_string(M32_MAX_SIDE) + ")."});
  }
  M32Header header;
  int n = computeM32Chain(header, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  if (n < 0) {
    return made.failed({"Picture size " + std::to_string(w) + "x" + std::to_string(h) + " is too large for an M32 file:",
                        "its levels would not fit the 4 GB its offsets reach."});
  }
  if (fields.singleLevel) n = keepFirstLevel(header);
  made.headerRead();

  if (!made.nameFits(true)) return Outcome::kFailed;
  if (info >= 1) {
    con.newline();
  } else {
    con.write(kDarkGrey, " - ");
  }
  if (!made.open()) return Outcome::kFailed;
  header.version = M32_VERSION;
  header.scaleX = 1.0f;
  header.scaleY = 1.0f;
  applyFields(header, fields, made.options(), made.ownName());  // every name fits an M32's fields

  Output& out = made.out();
  Spinner& spinner = made.spinner();
  const bool written = made.guarded(path, [&] {
    const M32HeaderBytes bytes = writeM32Header(header);
    out.write(bytes);
    pictureDataCaption(con, info);
    spinner.place();
    reader->readRows(input, size, out, &spinner);
    spinner.back();
    if (out.size() != uint64_t{header.offset[0]} + m32LevelBytes(header, 0)) {
      made.failed({reader->incompleteMessage()});
      return false;
    }
    if (info >= 1) okLine(con);
    readerDetails(con, info, reader->details());
    return made.buildLevels(n, [&](int q) { return buildLevel(made, header, q); });
  });
  if (!written) return Outcome::kFailed;
  return made.finished(n, w, h);
}

}  // namespace m8
