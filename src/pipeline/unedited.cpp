/*
 * Tells whether a picture still shows an original texture, and whether a picture or an original
 * has transparency. readOriginal must succeed first, as it fills the header and size by which the
 * original's rows are found. Pictures are streamed through sinks that throw at the first unwanted
 * byte, and checkRows turns that exception into false. A false from showsOriginal or isOpaque
 * therefore covers both a real difference and a picture that could not be read.
 */
#include "pipeline/unedited.h"

#include <algorithm>
#include <vector>

#include "base/bytes.h"
#include "formats/rgba.h"
#include "pipeline/scaled_picture.h"
#include "report/recording.h"

namespace m8 {
namespace {

// Thrown from inside a sink to stop a reader halfway. It must stay an IoError, since that is what
// checkRows catches.
class Differs : public IoError {
 public:
  using IoError::IoError;
};

// Compares the RGBA rows a reader delivers with the original's level 0.
class ComparingSink final : public ByteSink {
 public:
  // Keeps references to the original and its bytes, so both must outlive the sink. Only one row of
  // the original is held in memory.
  ComparingSink(const OriginalTexture& original, ByteSource& bytes) : original_(original), bytes_(bytes) {
    const uint64_t rowPixels = static_cast<uint64_t>(original.width);
    expected_.resize(static_cast<size_t>(rowPixels * 4));
    if (original.header.version == M8_VERSION_8BIT) colours_ = paletteColours(original.header.m8.palette);
    total_ = rowPixels * 4 * static_cast<uint64_t>(original.height);
  }
  void write(std::span<const uint8_t> bytes) override {
    for (uint8_t b : bytes) {
      // Stops a picture that delivers too much. With a width of 0 the total is 0 too, so this also
      // keeps the division below from meeting an empty row.
      if (received_ >= total_) differs();
      // The position comes from the running count, so a reader may write in pieces of any size. At
      // a width of 64 a row is 256 bytes, and byte 256 is the first of row 1, which is loaded
      // then.
      const size_t inRow = static_cast<size_t>(received_ % expected_.size());
      if (inRow == 0) loadRow(received_ / expected_.size());
      if (b != expected_[inRow]) differs();
      ++received_;
    }
  }
  uint64_t size() const override { return received_; }
  // Must be asked after reading: a picture that stops early matches as far as it goes and throws
  // nothing.
  bool whole() const { return received_ == total_; }

 private:
  // Ends the reading at the first difference.
  [[noreturn]] static void differs() { throw Differs("the picture differs from the original"); }

  // Brings row r of the original into expected_: palette indices are expanded to RGBA, 32-bit
  // pixels are compared as stored. A row that cannot be read in full counts as a difference.
  void loadRow(uint64_t r) {
    const HeaderText& h = original_.header;
    const size_t w = static_cast<size_t>(original_.width);
    if (h.version == M8_VERSION_8BIT) {
      std::vector<uint8_t> indices(w);
      if (bytes_.readAt(static_cast<uint64_t>(levelRowOffset(h.m8, 0, static_cast<int64_t>(r))), indices) != w) {
        differs();
      }
      expandIndices(colours_, indices, expected_.data());
    } else if (bytes_.readAt(m32LevelRowOffset(h.m32, 0, r), expected_) != expected_.size()) {
      differs();
    }
  }

  const OriginalTexture& original_;
  ByteSource& bytes_;
  std::vector<uint8_t> expected_;
  PaletteColours colours_{};  // an M8 original's palette as RGBA
  uint64_t total_ = 0;
  uint64_t received_ = 0;
};

// Reads the picture's RGBA rows for a check: `check(size, readInto)` is
// given its size and reads the rows into a sink of its own. False when the
// picture cannot be read as RGBA, or is refused, differs or fails on the
// way: a failure the conversion that follows meets again and reports.
template <class Check>
bool checkRows(const PictureFormat& from, ByteSource& picture, Check&& check) {
  std::unique_ptr<RgbaReader> reader = rgbaReaderOf(from);
  if (!reader) return false;
  // The readers turn a spinner; this one is seen by no one.
  RecordingConsole unseen(Console::Mode::kPlain);
  Spinner spinner(unseen);
  try {
    PictureSize size;
    // A non-empty text from readHeader is a refusal. The header has to be read before the rows, as
    // it supplies the size that readRows needs.
    if (!reader->readHeader(picture, size).empty()) return false;
    return check(size, [&](ByteSink& sink) { reader->readRows(picture, size, sink, &spinner); });
  } catch (const IoError&) {
    return false;
  }
}

}  // namespace

std::string readOriginal(ByteSource& in, int32_t kindVersion, OriginalTexture* out) {
  OriginalTexture o;
  // Large enough for either header, so one read serves both kinds before the version is known.
  std::vector<uint8_t> raw(std::max(M8_HEADER_SIZE, M32_HEADER_SIZE));
  const size_t got = in.readAt(0, raw);
  // A file too short for a version word counts as version 0, which is neither of the two kinds.
  const int32_t version = got < 4 ? 0 : getLeI32(raw, 0);
  if (version != kindVersion) {
    return kindVersion == M8_VERSION_8BIT ? "it is not an 8-bit MipMap (M8) file"
                                          : "it is not a 32-bit MipMap (M32) file";
  }
  o.header.version = kindVersion;
  const uint64_t length = in.size();
  if (kindVersion == M8_VERSION_8BIT) {
    // Passes on only the bytes really read, so the header reader can see that a file is shorter
    // than its header.
    o.header.m8 = readM8Header(std::span(raw.data(), std::min<size_t>(got, M8_HEADER_SIZE)));
    o.levels = countRatios(o.header.m8);
    for (int i = 0; i < o.levels; ++i) {
      // Every level has to lie inside the file, though only the first is compared later. Level 0
      // is reported as ratio 1:1.
      if (!m8LevelInsideFile(o.header.m8, i, length)) {
        return "ratio 1:" + std::to_string(i + 1) + " lies outside the file";
      }
    }
    o.width = o.header.m8.width[0];
    o.height = o.header.m8.height[0];
  } else {
    o.header.m32 = readM32Header(std::span(raw.data(), std::min<size_t>(got, M32_HEADER_SIZE)));
    o.levels = countM32Levels(o.header.m32);
    for (int i = 0; i < o.levels; ++i) {
      if (!m32LevelInsideFile(o.header.m32, i, length)) {
        return "ratio 1:" + std::to_string(i + 1) + " lies outside the file";
      }
    }
    o.width = static_cast<int32_t>(o.header.m32.width[0]);
    o.height = static_cast<int32_t>(o.header.m32.height[0]);
  }
  // Checked before the result is handed over, so on each failure the caller's texture is left
  // untouched.
  if (o.levels == 0) return "it holds no picture";
  *out = o;
  return "";
}

bool showsOriginal(const PictureFormat& from, ByteSource& picture, const OriginalTexture& original,
                   ByteSource& originalBytes) {
  return checkRows(from, picture, [&](PictureSize size, const auto& readInto) {
    // The sink sees a plain run of bytes, so the shape is compared first: 64 by 32 and 32 by 64
    // both come to 8192 bytes.
    if (size.width != original.width || size.height != original.height) return false;
    ComparingSink compare(original, originalBytes);
    readInto(compare);
    return compare.whole();
  });
}

namespace {

// Checks that every RGBA pixel written is opaque; the reading ends at the first that is not.
class OpacitySink final : public ByteSink {
 public:
  void write(std::span<const uint8_t> bytes) override {
    for (size_t k = 0; k < bytes.size(); ++k) {
      // Alpha is the fourth byte of a pixel, counted from the start of the picture. After a first
      // piece of 6 bytes, index 1 of the next piece is byte 7, an alpha.
      if ((received_ + k) % 4 == 3 && bytes[k] != 255) throw Differs("a pixel is not opaque");
    }
    received_ += bytes.size();
  }
  uint64_t size() const override { return received_; }

 private:
  uint64_t received_ = 0;
};

}  // namespace

// Looks at level 0 only and stops at the first alpha below 255. An 8-bit original gives false
// without being read, and so does a row that cannot be read in full.
bool hasTransparentPixel(const OriginalTexture& original, ByteSource& originalBytes) {
  const HeaderText& h = original.header;
  if (h.version != M32_VERSION) return false;
  std::vector<uint8_t> row(static_cast<size_t>(original.width) * 4);
  for (uint64_t r = 0; r < static_cast<uint64_t>(original.height); ++r) {
    if (originalBytes.readAt(m32LevelRowOffset(h.m32, 0, r), row) != row.size()) return false;
    for (size_t k = 3; k < row.size(); k += 4) {
      if (row[k] != 255) return true;
    }
  }
  return false;
}

bool isOpaque(const PictureFormat& from, ByteSource& picture) {
  return checkRows(from, picture, [](PictureSize size, const auto& readInto) {
    OpacitySink sink;
    readInto(sink);
    // The byte count must match the picture's size, or a reader that stopped early would pass as
    // opaque.
    return sink.size() == static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height) * 4;
  });
}

}  // namespace m8
