#pragma once
// Pictures of 8-bit red, green, blue, alpha pixels: what an M32 file holds.
// A writer turns one M32 level into a picture file; a reader gives any
// picture as RGBA rows for a new M32 file. Both stream rows and report
// their steps on the console, as the 8-bit writers and readers do.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/format.h"
#include "texture/m32_header.h"

namespace m8 {

// Everything a writer works with for one output file.
struct M32WriteJob {
  const M32Header& header;
  ByteSource& input;  // the M32 file; rows at m32LevelRowOffset
  int level;          // the level to write
  ByteSink& output;   // the new picture file, empty
  int infoLevel;      // 0 compact, 1 normal, 2 detailed
  Console& console;
  Log& log;
  Spinner& spinner;   // one per output file
};

class RgbaWriter {
 public:
  virtual ~RgbaWriter() = default;
  // Writes the whole picture and shows its data step; the caller prints the
  // last mark. Throws ReadError when the level cannot be read, IoError when
  // the output cannot be written.
  virtual void write(M32WriteJob& job) const = 0;
};

// Ends the header step and opens the picture data step: "■" in the compact
// report, otherwise "Ok" and the caption, followed in the detailed report by
// what it converts: "from/to - ".
void nextRgbaStep(M32WriteJob& job, std::string_view from, std::string_view to);

// One reader object serves one picture.
class RgbaReader {
 public:
  virtual ~RgbaReader() = default;
  // Reads and checks the header (and a palette, for pictures that have
  // one). Empty result: success, `size` filled.
  virtual ReadFailure readHeader(ByteSource& in, PictureSize& size) = 0;
  // Appends the picture's rows, top row first, width pixels of red, green,
  // blue, alpha each, turning the spinner (when given) once per row. Stops early where
  // the input ends or is damaged: the caller's completeness check then
  // reports incompleteMessage().
  virtual void readRows(ByteSource& in, PictureSize size, ByteSink& out, Spinner* spinner) = 0;
  virtual std::string incompleteMessage() const = 0;
  // Extra lines for the detailed report (-I2).
  virtual std::vector<std::string> details() const { return {}; }
};

// A palette picture read as RGBA: every index through its palette, alpha 255.
class PaletteRgbaReader final : public RgbaReader {
 public:
  explicit PaletteRgbaReader(std::unique_ptr<PictureReader> reader) : reader_(std::move(reader)) {}
  ReadFailure readHeader(ByteSource& in, PictureSize& size) override;
  // The palette readers need a spinner: without one nothing is read.
  void readRows(ByteSource& in, PictureSize size, ByteSink& out, Spinner* spinner) override;
  std::string incompleteMessage() const override { return reader_->incompleteMessage(); }
  std::vector<std::string> details() const override { return reader_->details(); }

 private:
  std::unique_ptr<PictureReader> reader_;
  Palette palette_{};
};

// Each palette entry's RGBA, alpha 255: the table a row of indices is expanded through.
using PaletteColours = std::array<uint8_t, 4 * 256>;
PaletteColours paletteColours(const Palette& palette);
// A row of palette indices as RGBA through `colours`; `rgba` holds 4 bytes an index.
void expandIndices(const PaletteColours& colours, std::span<const uint8_t> indices, uint8_t* rgba);

// Expands rows of palette indices to RGBA as they are written.
class PaletteExpander final : public ByteSink {
 public:
  PaletteExpander(const Palette& palette, ByteSink& out) : palette_(palette), out_(out) {}
  void write(std::span<const uint8_t> indices) override;
  uint64_t size() const override { return written_; }

 private:
  const Palette& palette_;
  ByteSink& out_;
  std::vector<uint8_t> rgba_;
  PaletteColours colours_{};  // from the palette as the first write finds it
  bool coloursReady_ = false;
  uint64_t written_ = 0;
};

}  // namespace m8
