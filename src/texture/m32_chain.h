#pragma once
// The levels of an M32 file, and the filter that makes each smaller level
// from the one before.
#include <cstdint>
#include <span>
#include <vector>

#include "texture/m32_header.h"

namespace m8 {

// Fills width, height and offset of every level from the full-size picture
// (level 0 at 968): each level halves the one before as M8's chain does
// (sides rounded down, never below 1), down to the first level of 1 x 1.
// Returns the last level index, or -1 when the levels would not fit the
// 32-bit offsets.
int computeM32Chain(M32Header& header, uint32_t width, uint32_t height);

// Makes a smaller level from a larger one, streaming: source rows go in top
// first, output rows come out top first, and only one output row's sums are
// held. Each output pixel is the mean of the source area it covers (any
// ratio from 1 to the full size, so fractional source pixels count by the
// share they cover), colour in linear light (the sRGB curve decoded and
// encoded exactly) weighted by alpha, alpha plainly, rounded to nearest.
// Where the whole area is transparent the colour is its plain mean in linear
// light, so a transparent region keeps its colour.
class M32Filter {
 public:
  // Sides of 1 to 32767; the output no larger than the source. An opaque
  // filter takes every alpha for 255 (and gives 255): the plain mean in
  // linear light, at half the work.
  M32Filter(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight, bool opaque = false);
  // Takes the next source row, srcWidth RGBA pixels. True when it completed
  // an output row, which row() then holds until the next call.
  bool push(std::span<const uint8_t> sourceRow);
  std::span<const uint8_t> row() const { return out_; }
  uint32_t rowsDone() const { return done_; }
  uint32_t rowsTaken() const { return taken_; }

 private:
  struct Sums {
    std::vector<uint64_t> alpha;   // sum of weight * alpha, per output pixel
    std::vector<double> weighted;  // sum of weight * alpha * linear colour, 3 per pixel
    std::vector<double> plain;     // sum of weight * linear colour, 3 per pixel
    void resize(size_t n);
    void clear();
  };
  void add(Sums& to, uint64_t rowWeight);
  void finish();

  uint32_t sw_, sh_, dw_, dh_;
  bool opaque_;
  std::vector<uint32_t> firstColumn_;  // per source column: the output column it starts in
  std::vector<uint32_t> firstShare_;   // and its share there (of dw); the rest goes to the next
  Sums line_;                          // the current source row, summed across
  Sums current_, next_;
  bool whole_ = false;      // every source column lies in one output column
  std::vector<uint8_t> out_;
  uint32_t taken_ = 0;  // source rows taken
  uint32_t done_ = 0;   // output rows completed
};

// The sRGB curve: an 8-bit value as linear light (0 to 1), and linear light
// back to the nearest 8-bit value.
double srgbToLinear(uint8_t value);
uint8_t linearToSrgb(double linear);

}  // namespace m8
