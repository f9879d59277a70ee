/*
 * Turns source rows pushed top first into scaled rows handed to a callback, by one of two paths
 * the constructor picks from the sizes. Reduction and equal sizes are passed to the M32Filter.
 * Enlargement precomputes sample positions for columns and rows, keeps just two decoded source
 * rows, and emits output rows from inside push as soon as their lower source row arrives.
 */
#include "texture/scale.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "texture/mipmap.h"

namespace m8 {
namespace {

constexpr size_t kValues = 7;  // alpha, three premultiplied colours, three plain

}  // namespace

RgbaScaler::RgbaScaler(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight, RowOut out)
    : sw_(srcWidth), sh_(srcHeight), dw_(dstWidth), dh_(dstHeight), out_(std::move(out)) {
  const auto inRange = [](uint32_t side) { return side >= 1 && side <= uint32_t{MAX_LEVEL_SIDE}; };
  if (!inRange(sw_) || !inRange(sh_) || !inRange(dw_) || !inRange(dh_)) {
    throw std::invalid_argument("RgbaScaler: sizes out of range");
  }
  if (dw_ <= sw_ && dh_ <= sh_) {
    reduce_ = std::make_unique<M32Filter>(sw_, sh_, dw_, dh_);
    return;
  }
  if (dw_ < sw_ || dh_ < sh_) throw std::invalid_argument("RgbaScaler: one side larger, the other smaller");
  columns_ = taps(sw_, dw_);
  rows_ = taps(sh_, dh_);
  for (auto& line : lines_) line.assign(size_t{sw_} * kValues, 0.0);
  row_.resize(size_t{dw_} * 4);
}

RgbaScaler::~RgbaScaler() = default;

// Output pixel k's centre, (k + 0.5) * from / to in source pixels, lies
// between the centres of source pixels i and i + 1 (held at the edges).
std::vector<RgbaScaler::Tap> RgbaScaler::taps(uint32_t from, uint32_t to) {
  std::vector<Tap> t(to);
  for (uint32_t k = 0; k < to; ++k) {
    // From 4 to 8, k = 1 gives 1.5 * 4 / 8 - 0.5 = 0.25, so 0.25 of pixel 1 and the rest of pixel
    // 0.
    const double at = (k + 0.5) * from / to - 0.5;
    if (at <= 0) {
      t[k] = {0, 0, 0.0};
    } else if (at >= from - 1) {
      // Held at the last pixel, so that i + 1 below never passes the end of the source.
      t[k] = {from - 1, from - 1, 0.0};
    } else {
      const auto i = static_cast<uint32_t>(std::floor(at));
      t[k] = {i, i + 1, at - i};
    }
  }
  return t;
}

void RgbaScaler::push(std::span<const uint8_t> sourceRow) {
  // A surplus or short row is dropped without an error and not counted, so the next row takes its
  // place.
  if (taken_ >= sh_ || sourceRow.size() < size_t{sw_} * 4) return;
  if (reduce_) {
    ++taken_;
    if (reduce_->push(sourceRow)) {
      ++done_;
      out_(reduce_->row());
    }
    return;
  }
  // The row taken becomes lines_[taken_ % 2].
  std::vector<double>& line = lines_[taken_ % 2];
  for (uint32_t i = 0; i < sw_; ++i) {
    const uint8_t* p = sourceRow.data() + size_t{i} * 4;
    double* v = line.data() + size_t{i} * kValues;
    const double a = p[3] / 255.0;
    v[0] = a;
    for (int c = 0; c < 3; ++c) {
      const double l = srgbToLinear(p[c]);
      v[1 + c] = a * l;
      v[4 + c] = l;
    }
  }
  // Counted before the loop, whose test needs the new row included: from 4 rows to 8, source row 1
  // releases output rows 1 and 2.
  ++taken_;
  // Every output row whose lower source row is now in.
  while (done_ < dh_ && rows_[done_].second < taken_) enlargeRow(done_++);
}

void RgbaScaler::enlargeRow(uint32_t y) {
  const Tap& r = rows_[y];
  // Neighbouring rows differ in parity, so they never share a slot; at an edge both pointers name
  // the same line.
  const double* upper = lines_[r.first % 2].data();
  const double* lower = lines_[r.second % 2].data();
  for (uint32_t x = 0; x < dw_; ++x) {
    const Tap& c = columns_[x];
    double v[kValues];
    const double* p00 = upper + size_t{c.first} * kValues;
    const double* p01 = upper + size_t{c.second} * kValues;
    const double* p10 = lower + size_t{c.first} * kValues;
    const double* p11 = lower + size_t{c.second} * kValues;
    for (size_t k = 0; k < kValues; ++k) {
      const double top = p00[k] + (p01[k] - p00[k]) * c.share;
      const double bottom = p10[k] + (p11[k] - p10[k]) * c.share;
      v[k] = top + (bottom - top) * r.share;
    }
    uint8_t* o = row_.data() + size_t{x} * 4;
    // Dividing by the blended alpha undoes the premultiplication: opaque red with a 0.25 share of
    // a transparent pixel gives 0.75 / 0.75, still full red.
    for (int k = 0; k < 3; ++k) o[k] = linearToSrgb(v[0] > 0 ? v[1 + k] / v[0] : v[4 + k]);
    o[3] = static_cast<uint8_t>(std::clamp(std::nearbyint(v[0] * 255.0), 0.0, 255.0));
  }
  // The span shows row_, which the next output row overwrites.
  out_(row_);
}

}  // namespace m8
