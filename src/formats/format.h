#pragma once
// The narrow interface between the conversion pipelines and the picture
// formats. A writer turns one level of an M8 file into a picture file; a
// reader turns a picture file into the palette and full-size level of a
// new M8 file. Both stream rows and report their steps on the console.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/console.h"
#include "report/log.h"
#include "files/io.h"
#include "texture/m8_header.h"
#include "palette/palette.h"

namespace m8 {

// Everything a writer works with for one output file.
struct WriteJob {
  const M8Header& header;
  ByteSource& input;   // the M8 file; rows at levelRowOffset
  int ratioIndex;      // the level to write (WAL: 3, writing levels 0 to 3)
  ByteSink& output;    // the new picture file, empty
  int infoLevel;       // 0 compact, 1 normal, 2 detailed
  int paletteConvert;  // 0 keep the M8 palette, 2 convert to Quake 2
  Console& console;
  Log& log;
  Spinner& spinner;    // one per output file
  RemapTable& remap;
};

class PictureWriter {
 public:
  virtual ~PictureWriter() = default;
  // Writes the whole picture and shows its steps; the caller prints the last
  // mark ("Ok" or "■ Ok"). Throws IoError when the system fails.
  virtual void write(WriteJob& job) const = 0;
};

// What a reader says when a step fails: one or two explanation lines.
using ReadFailure = std::vector<std::string>;

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// One reader object serves one picture: it may keep what its header said.
class PictureReader {
 public:
  virtual ~PictureReader() = default;
  // Reads and checks the header. Empty result: success, `size` filled.
  virtual ReadFailure readHeader(ByteSource& in, PictureSize& size) = 0;
  // The palette in red, green, blue order. Empty result: success.
  virtual ReadFailure readPalette(ByteSource& in, Palette& palette) = 0;
  // Appends the picture's rows, top row first, width bytes each, turning the
  // spinner once per row. Stops early where the input ends: the caller's
  // completeness check then reports incompleteMessage().
  virtual void readPixels(ByteSource& in, PictureSize size, ByteSink& out, Spinner& spinner) = 0;
  virtual std::string incompleteMessage() const = 0;
  // A picture reduced to 256 colours: during readPixels() its own colours
  // (laid over black), as rows of width opaque RGBA pixels, go to `colours`
  // too, so that the smaller ratios are filtered from them. Called after
  // readPalette(); false for a picture that has a palette of its own.
  virtual bool giveColours(ByteSink& colours) {
    (void)colours;
    return false;
  }
  // Extra lines for the detailed report (-I2), shown after the picture data
  // step; empty for most formats.
  virtual std::vector<std::string> details() const { return {}; }
};

}  // namespace m8
