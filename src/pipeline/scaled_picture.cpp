/*
 * Puts a scaling step between a format's RGBA reader and the code that makes a texture from its
 * rows. ScaledRgbaReader wraps the format's reader and announces the target size in readHeader; in
 * readRows it hands that reader a ScalingSink, which cuts the bytes into source rows and passes
 * the scaled rows on. For an M8, m8ReaderFor sets a quantising reader on top of this chain. An
 * empty target size leaves the format's own reader in use.
 */
#include "pipeline/scaled_picture.h"

#include <optional>
#include <vector>

#include "formats/quantise.h"
#include "texture/mipmap.h"
#include "texture/scale.h"

namespace m8 {
namespace {

// Gathers the RGBA bytes a reader gives into rows for the scaler, whose
// rows go on to `out`.
class ScalingSink final : public ByteSink {
 public:
  // The callback keeps a reference to out, so out has to outlive this sink.
  ScalingSink(PictureSize from, PictureSize to, ByteSink& out)
      : scaler_(static_cast<uint32_t>(from.width), static_cast<uint32_t>(from.height),
                static_cast<uint32_t>(to.width), static_cast<uint32_t>(to.height),
                [&out](std::span<const uint8_t> row) { out.write(row); }) {
    row_.reserve(static_cast<size_t>(from.width) * 4);
    rowBytes_ = static_cast<size_t>(from.width) * 4;
  }
  void write(std::span<const uint8_t> bytes) override {
    received_ += bytes.size();
    // A write may end anywhere in a row. For a picture 2 pixels wide a row is 8 bytes: a write of
    // 12 pushes one row and keeps 4 bytes for the next call. row_ is never full when the loop
    // starts, so each pass takes at least one byte as long as the width is not 0, which readHeader
    // makes sure of.
    while (!bytes.empty()) {
      const size_t take = std::min(bytes.size(), rowBytes_ - row_.size());
      row_.insert(row_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (row_.size() == rowBytes_) {
        scaler_.push(row_);
        row_.clear();
      }
    }
  }
  // Counts the source bytes taken in, not the scaled bytes passed on.
  uint64_t size() const override { return received_; }

 private:
  RgbaScaler scaler_;
  std::vector<uint8_t> row_;
  size_t rowBytes_ = 0;
  uint64_t received_ = 0;
};

// readHeader has to run before readRows and details, since it sets from_ and scaled_, which both
// rely on.
class ScaledRgbaReader final : public RgbaReader {
 public:
  ScaledRgbaReader(std::unique_ptr<RgbaReader> reader, PictureSize to) : reader_(std::move(reader)), to_(to) {}

  ReadFailure readHeader(ByteSource& in, PictureSize& size) override {
    ReadFailure f = reader_->readHeader(in, from_);
    if (!f.empty()) return f;
    // A picture the scaler cannot take keeps its size: the creation's own
    // checks then refuse it, naming it.
    scaled_ = from_.width >= 1 && from_.height >= 1 && from_.width <= MAX_LEVEL_SIDE &&
              from_.height <= MAX_LEVEL_SIDE && sameProportions(from_, to_);
    size = scaled_ ? to_ : from_;
    return {};
  }

  void readRows(ByteSource& in, PictureSize size, ByteSink& out, Spinner* spinner) override {
    if (!scaled_) {
      reader_->readRows(in, size, out, spinner);
      return;
    }
    ScalingSink scaling(from_, to_, out);
    // The wrapped reader needs the size the file really has, from_; the size passed in is the
    // scaled one that readHeader gave the caller.
    reader_->readRows(in, from_, scaling, spinner);
  }

  std::string incompleteMessage() const override { return reader_->incompleteMessage(); }

  std::vector<std::string> details() const override {
    std::vector<std::string> lines = reader_->details();
    if (scaled_) {
      lines.push_back("Scaled from " + std::to_string(from_.width) + "x" + std::to_string(from_.height) +
                      " to its original's " + std::to_string(to_.width) + "x" + std::to_string(to_.height));
    }
    return lines;
  }

 private:
  std::unique_ptr<RgbaReader> reader_;
  PictureSize to_;
  PictureSize from_;
  bool scaled_ = false;
};

bool empty(PictureSize s) { return s.width == 0 && s.height == 0; }

}  // namespace

bool sameProportions(PictureSize from, PictureSize to) {
  // Multiplying crosswise avoids the rounding of a division: 96x48 to 64x32 compares 96 x 32 with
  // 48 x 64, both 3072. The products are taken in 64 bits.
  return int64_t{from.width} * to.height == int64_t{from.height} * to.width;
}

std::unique_ptr<RgbaReader> rgbaReaderFor(const PictureFormat& from, PictureSize to) {
  std::unique_ptr<RgbaReader> reader = rgbaReaderOf(from);
  if (!reader || empty(to)) return reader;
  return std::make_unique<ScaledRgbaReader>(std::move(reader), to);
}

std::unique_ptr<PictureReader> m8ReaderFor(const PictureFormat& from, PictureSize to) {
  if (empty(to)) return from.makeReader ? from.makeReader() : nullptr;
  // This reader is made only to learn whether there is one, and is dropped at once; the lambda
  // below makes its own.
  if (!rgbaReaderOf(from)) return nullptr;
  // The lambda holds from by reference and to by value, so from has to live for as long as the
  // lambda may be called.
  return makeQuantisingReader([&from, to] { return rgbaReaderFor(from, to); },
                              "the picture scaled to " + std::to_string(to.width) + "x" + std::to_string(to.height));
}

}  // namespace m8
