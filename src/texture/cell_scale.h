#pragma once
// A texture's picture made to fit a contact sheet's cell: kept in its
// aspect ratio, made smaller by the area mean of the M32 filter, or
// enlarged (at most twice) by the area each new pixel covers, in linear
// light and weighted by alpha, as the M32 filter does.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "texture/m32_chain.h"

namespace m8 {

// The side of a cell's square, and how far a smaller picture is enlarged.
inline constexpr uint32_t kCellSide = 128;
inline constexpr uint32_t kMostEnlarged = 2;

struct CellSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const CellSize&) const = default;
};

// The size a picture of width x height (1 to 32767 each) takes in a cell:
// the longer side 128 (or twice itself when that is less), the other in
// proportion, rounded to nearest, never below 1.
CellSize cellSizeOf(uint32_t width, uint32_t height);

// Takes a picture's rows, top first, and gives it at its cell size.
class CellScaler {
 public:
  // An opaque picture is taken as alpha 255 throughout (an M8's).
  CellScaler(uint32_t width, uint32_t height, bool opaque);
  CellSize size() const { return size_; }
  // The next row: width RGBA pixels.
  void push(std::span<const uint8_t> row);
  // Once every row was pushed: the picture at its cell size, RGBA rows top first.
  std::vector<uint8_t> take();

 private:
  uint32_t width_, height_;
  bool opaque_;
  CellSize size_;
  std::unique_ptr<M32Filter> filter_;  // when smaller
  std::vector<uint8_t> rows_;          // the rows kept: the picture itself, or its source to enlarge
};

// Enlarges an RGBA picture to a size no more than twice its own on each
// side (and not smaller): each new pixel the mean of the source area it
// covers, colour in linear light weighted by alpha, alpha plainly.
std::vector<uint8_t> enlargeByArea(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, uint32_t toWidth,
                                   uint32_t toHeight, bool opaque);

}  // namespace m8
