/*
 * Turns a picture into a PNG replacement for an original texture, or decides that none is to be
 * written. The picture's header is read first, and the cases that write nothing are settled before
 * an output is opened: a twin M32, a size that does not fit, a picture its original already shows.
 * The rows are then read twice, through AlphaScan to learn whether alpha is needed and through the
 * PNG writer to store them. The output is committed last, so a read that fails or falls short
 * leaves it uncommitted.
 */
#include "pipeline/replacement.h"

#include <memory>
#include <vector>

#include "formats/rgba.h"
#include "pipeline/left_out.h"
#include "pipeline/naming.h"
#include "pipeline/report_steps.h"
#include "pipeline/texture_use.h"
#include "report/blocks.h"
#ifdef M8TOOL_HAVE_PNG
#include "formats/png_write.h"
#endif

namespace m8 {
namespace {

// Notes whether any pixel of the RGBA rows written to it is not opaque.
class AlphaScan final : public ByteSink {
 public:
  // Each fourth byte of the stream is an alpha. The count runs on from call to call, so a pixel
  // may be split between two writes: after 6 bytes, the second byte of the next write is number 7
  // counted from 0, and 7 % 4 is 3.
  void write(std::span<const uint8_t> bytes) override {
    for (uint8_t b : bytes) {
      if (received_++ % 4 == 3 && b != 255) translucent_ = true;
    }
  }
  // Also tells the caller whether the whole picture arrived, by comparison with width x height x
  // 4.
  uint64_t size() const override { return received_; }
  bool translucent() const { return translucent_; }

 private:
  uint64_t received_ = 0;
  bool translucent_ = false;
};

std::string sizeText(int64_t width, int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// Word and dots come to 23 characters in each call here (8 + 15, 11 + 12, 9 + 14), which keeps the
// values in one column; a new caption needs its dots counted the same way.
void caption(Console& con, std::string_view word, size_t dots) {
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, std::string(word.substr(0, 1))}, {kLightGrey, std::string(word.substr(1))},
                  {kDarkGrey, std::string(dots, '.') + " "}});
}

}  // namespace

// Compares the aspect ratios by cross products, so no division rounds: 512 x 256 fits an original
// of 256 x 128 because 512 * 128 and 256 * 256 are both 65536. 300 x 128 fails on the ratio, 128 x
// 64 on the size.
bool fitsOriginal(int64_t width, int64_t height, int64_t originalWidth, int64_t originalHeight) {
  return width * originalHeight == height * originalWidth && width >= originalWidth && height >= originalHeight;
}

Outcome CreateReplacement(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run,
                          const ReplacedOriginal& original, const std::string& headerText) {
  Console& con = run.console;
  Log& log = run.log;
  const int info = run.options.infoLevel;
  const OriginalTexture& o = original.texture;

  readingHeaderCaption(con);
  std::unique_ptr<RgbaReader> reader = rgbaReaderOf(from);
  if (!reader) {
    errorBlock(con, log, {"A replacement picture cannot be read from this kind of picture."});
    return Outcome::kFailed;
  }
  PictureSize size;
  if (ReadFailure failure = reader->readHeader(input, size); !failure.empty()) {
    errorBlock(con, log, failure);
    return Outcome::kFailed;
  }
  okLine(con);
  caption(con, "Original", 15);
  writeRuns(con, {{kLightGreen, displayName(original.shown)}, {kDarkGrey, " ("},
                  {kLightCyan, sizeText(o.width, o.height)}, {kDarkGrey, ")"}});
  con.newline();

  // The M32's picture makes the one replacement of a NAME.m8/NAME.m32 pair.
  if (!original.m32Twin.empty()) {
    caption(con, "Replacement", 12);
    writeRuns(con, {{kLightGreen, "Left out"}, {kDarkGrey, " ("}, {kCyan, "the M32 of its name makes it"},
                    {kDarkGrey, ")"}});
    con.newline();
    log.LogLine("   Left out: " + original.m32Twin + " makes the replacement");
    notice(run, {"Left out: the picture of " + displayName(original.m32Twin) + " makes the replacement of both"});
    return Outcome::kLeftOut;
  }
  if (!fitsOriginal(size.width, size.height, o.width, o.height)) {
    // One line: the run's list at the end gives a reason's first line.
    errorBlock(con, log, {"The picture is " + sizeText(size.width, size.height) + ", its original " +
                          sizeText(o.width, o.height) +
                          ": a replacement keeps the original's aspect ratio, at least at its size."});
    return Outcome::kFailed;
  }
  const std::string code = "-D" + std::to_string(run.options.replacement);
  // A reference into run.file, so that name must stay unchanged until the commit below.
  const std::string& outPath = run.file.name.replacement;
  // As with -C: an unedited picture writes nothing, and an older replacement there is seen to.
  if (showsOriginal(from, input, o, original.bytes)) {
    caption(con, "Unchanged", 14);
    writeRuns(con, {{kLightGreen, "Left out"}, {kDarkGrey, " ("}, {kCyan, "the original shows it, " + code},
                    {kDarkGrey, ")"}});
    con.newline();
    log.LogLine("   Unchanged: " + original.shown + " / left out (" + code + ")");
    leaveOutputOut(run, outPath, original.place);
    return Outcome::kLeftOut;
  }

  caption(con, "Replacement", 12);
  // An offset at or past the end of the path would leave nothing to show, so the whole path is
  // shown then. With an offset of 4, "out/wall.png" is shown as "wall.png".
  const std::string shown = run.shownFrom() < outPath.size() ? outPath.substr(run.shownFrom()) : outPath;
  con.write(kLightGreen, displayName(shown));
  log.LogLine("   Replacement is " + shown);
  if (info >= 1) {
    con.newline();
  } else {
    con.write(kDarkGrey, " - ");
  }
  pictureDataCaption(con, info);
  std::unique_ptr<Output> out = openCreatedOutput(con, log, outPath, input, run);
  if (!out) return Outcome::kFailed;
  Spinner spinner(con);
  spinner.place();
  // Lives outside the lambda because the closing line and the notice about transparent pixels need
  // it after the write.
  bool translucent = false;
  const bool written = runGuarded(con, log, spinner, displayName(bareName(path)), writeNameOf(run, outPath), [&] {
#ifdef M8TOOL_HAVE_PNG
    // Once to tell RGB from RGBA, once to write it.
    AlphaScan scan;
    reader->readRows(input, size, scan, &spinner);
    // Widened to 64 bits before multiplying: 40000 x 40000 pixels make 6400000000 bytes, more than
    // 32 bits hold.
    const uint64_t whole = uint64_t{static_cast<uint32_t>(size.width)} * static_cast<uint32_t>(size.height) * 4;
    if (scan.size() != whole) throw ReadError(reader->incompleteMessage());
    translucent = scan.translucent();
    // The second pass starts over with a new reader, which has to read the header before it can
    // deliver rows.
    std::unique_ptr<RgbaReader> again = rgbaReaderOf(from);
    PictureSize same;
    if (!again->readHeader(input, same).empty()) throw ReadError(reader->incompleteMessage());
    PngRgbaRows png(*out, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), translucent,
                    headerText);
    spinner.back();
    again->readRows(input, same, png, &spinner);
    // The first pass does not vouch for the second, so the total is checked again before the PNG
    // is finished and committed.
    if (png.size() != whole) throw ReadError(again->incompleteMessage());
    png.finish();
    commitOutput(*out, outPath, input, run, spinner);
    return true;
#else
    throw IoError("this build writes no PNG pictures");
#endif
  });
  if (!written) return Outcome::kFailed;
  spinner.back();
  writeRuns(con, {{kLightGreen, "Ok"}, {kDarkGrey, " ("}, {kCyan, translucent ? "RGBA" : "RGB"}, {kDarkGrey, ", "},
                  {kLightCyan, sizeText(size.width, size.height)}, {kDarkGrey, ")"}});
  con.newline();
  if (translucent && o.header.version == M8_VERSION_8BIT) {
    notice(run, {"Transparent pixels: the original is an M8, which is drawn opaque"});
  }
  // The source's own name counts: -Tbase/textures holds world textures too.
  if (run.options.replacement == 2 && textureUseOf(original.usePath) == TextureUse::kWorld) {
    notice(run, {"A world texture: the Quake 2-family ports show its replacement at its own size"});
  }
  return Outcome::kConverted;
}

}  // namespace m8
