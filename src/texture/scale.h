#pragma once
// A whole picture scaled to another size, streaming: source rows go in top
// first, output rows come out top first. Smaller: each output pixel is the
// mean of the source area it covers (M32Filter: linear light, weighted by
// alpha). Larger: bilinear, between the centres of the four nearest source
// pixels (edges held), in linear light with colour weighted by alpha, so
// that a transparent pixel's colour does not bleed into its opaque
// neighbours; where all four are transparent the colour is their plain
// blend, as the mean keeps a transparent region's colour.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "texture/m32_chain.h"

namespace m8 {

class RgbaScaler {
 public:
  using RowOut = std::function<void(std::span<const uint8_t> rgbaRow)>;

  // Sides of 1 to 32767, the output either no larger than the source on
  // both sides, or no smaller on both (throws std::invalid_argument
  // otherwise). Rows come out through `out`.
  RgbaScaler(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight, RowOut out);
  ~RgbaScaler();
  RgbaScaler(const RgbaScaler&) = delete;
  RgbaScaler& operator=(const RgbaScaler&) = delete;

  // Takes the next source row, srcWidth RGBA pixels, and gives out every
  // output row it completes.
  void push(std::span<const uint8_t> sourceRow);
  uint32_t rowsTaken() const { return taken_; }
  uint32_t rowsDone() const { return done_; }

 private:
  struct Tap {  // where an output column or row samples the source
    uint32_t first, second;
    double share;  // of the second
  };
  static std::vector<Tap> taps(uint32_t from, uint32_t to);
  void enlargeRow(uint32_t y);

  uint32_t sw_, sh_, dw_, dh_;
  RowOut out_;
  std::unique_ptr<M32Filter> reduce_;  // smaller (or the same size)
  // Larger: the last two source rows in linear light, 4 values a pixel:
  // alpha (0 to 1), then each colour premultiplied by alpha, and plainly.
  std::vector<Tap> columns_, rows_;
  std::vector<double> lines_[2];
  std::vector<uint8_t> row_;
  uint32_t taken_ = 0;
  uint32_t done_ = 0;
};

}  // namespace m8
