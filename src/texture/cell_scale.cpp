/*
 * Brings a picture, given row by row as RGBA, to the size cellSizeOf() works out from its
 * proportions. When that is smaller, push() runs the rows through an M32Filter and collects what
 * comes out; otherwise it collects the source rows, and take() returns them as they are or
 * enlarges them as a whole. Call take() once, after the last row, since it may move the rows out.
 */
#include "texture/cell_scale.h"

#include <algorithm>
#include <cmath>

namespace m8 {

CellSize cellSizeOf(uint32_t width, uint32_t height) {
  const uint64_t longer = std::max(width, height);
  // The longer side's new length; the other in proportion, rounded to nearest.
  const uint64_t to = std::min<uint64_t>(kCellSide, longer * kMostEnlarged);
  const auto scaled = [&](uint64_t side) {
    // Adding half the divisor rounds to nearest: with longer 300 and to 100, a side of 50 gives
    // 10300 / 600 = 17. A side of 1 would give 0, so the result is held to at least 1.
    return static_cast<uint32_t>(std::max<uint64_t>(1, (side * to * 2 + longer) / (longer * 2)));
  };
  return {scaled(width), scaled(height)};
}

CellScaler::CellScaler(uint32_t width, uint32_t height, bool opaque)
    : width_(width), height_(height), opaque_(opaque), size_(cellSizeOf(width, height)) {
  if (size_.width < width_ || size_.height < height_) {
    filter_ = std::make_unique<M32Filter>(width_, height_, size_.width, size_.height, opaque_);
  }
  rows_.reserve(size_t{std::max(size_.width, width_)} * std::max(size_.height, height_) * 4);
}

void CellScaler::push(std::span<const uint8_t> row) {
  if (filter_) {
    if (filter_->push(row)) rows_.insert(rows_.end(), filter_->row().begin(), filter_->row().end());
    return;
  }
  rows_.insert(rows_.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(size_t{width_} * 4));
  if (opaque_) {
    for (size_t i = rows_.size() - size_t{width_} * 4 + 3; i < rows_.size(); i += 4) rows_[i] = 255;
  }
}

std::vector<uint8_t> CellScaler::take() {
  if (filter_ || (size_.width == width_ && size_.height == height_)) return std::move(rows_);
  return enlargeByArea(rows_, width_, height_, size_.width, size_.height, opaque_);
}

std::vector<uint8_t> enlargeByArea(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, uint32_t toWidth,
                                   uint32_t toHeight, bool opaque) {
  // In units of 1 / (to * from): source pixel i covers [i * to, (i + 1) * to),
  // new pixel x [x * from, (x + 1) * from), at most two source pixels each way.
  struct Span {
    uint32_t first;
    uint64_t shares[2];
  };
  // From 2 to 3 pixels, new pixel 1 covers [2, 4) and takes a share of 1 from each source pixel;
  // new pixel 2 covers [4, 6), all of it in source pixel 1. This needs to >= from, or a third
  // source pixel could be touched.
  const auto spans = [](uint32_t from, uint32_t to) {
    std::vector<Span> out(to);
    for (uint32_t x = 0; x < to; ++x) {
      const uint64_t begin = uint64_t{x} * from, end = begin + from;
      const uint32_t first = static_cast<uint32_t>(begin / to);
      const uint64_t firstEnd = std::min<uint64_t>(uint64_t{first + 1} * to, end);
      out[x] = {first, {firstEnd - begin, end - firstEnd}};
    }
    return out;
  };
  const std::vector<Span> across = spans(width, toWidth), down = spans(height, toHeight);
  const double total = static_cast<double>(uint64_t{width} * height);  // the shares of a new pixel add up to this
  std::vector<uint8_t> out(size_t{toWidth} * toHeight * 4);
  for (uint32_t y = 0; y < toHeight; ++y) {
    for (uint32_t x = 0; x < toWidth; ++x) {
      double weighted[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, alpha = 0;
      for (int j = 0; j < 2; ++j) {
        if (down[y].shares[j] == 0) continue;
        for (int i = 0; i < 2; ++i) {
          // Also keeps the last new pixel, whose second share is 0, from reading past the source's
          // edge.
          if (across[x].shares[i] == 0) continue;
          const double w = static_cast<double>(down[y].shares[j] * across[x].shares[i]);
          const uint8_t* p = rgba.data() + (size_t{down[y].first + static_cast<uint32_t>(j)} * width + across[x].first +
                                            static_cast<uint32_t>(i)) * 4;
          const double a = opaque ? 255.0 : p[3];
          alpha += w * a;
          for (int c = 0; c < 3; ++c) {
            const double l = srgbToLinear(p[c]);
            weighted[c] += w * a * l;
            plain[c] += w * l;
          }
        }
      }
      uint8_t* o = out.data() + (size_t{y} * toWidth + x) * 4;
      // Colours are averaged in linear light and weighted by alpha, so a fully transparent
      // neighbour does not tint the result. Where alpha is 0 throughout, the plain average is
      // used, which avoids dividing by 0.
      for (int c = 0; c < 3; ++c) o[c] = linearToSrgb(alpha > 0 ? weighted[c] / alpha : plain[c] / total);
      o[3] = opaque ? 255 : static_cast<uint8_t>(std::nearbyint(alpha / total));
    }
  }
  return out;
}

}  // namespace m8
