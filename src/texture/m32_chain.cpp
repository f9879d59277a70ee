#include "texture/m32_chain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "texture/chain.h"

namespace m8 {
namespace {

double decodeCurve(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

const std::array<double, 256>& linearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int k = 0; k < 256; ++k) t[k] = decodeCurve(k / 255.0);
    return t;
  }();
  return table;
}

// thresholds[k]: the linear light whose sRGB value is k + 0.5; a value
// rounds to the number of thresholds at or below it.
const std::array<double, 255>& roundingThresholds() {
  static const std::array<double, 255> table = [] {
    std::array<double, 255> t{};
    for (int k = 0; k < 255; ++k) t[k] = decodeCurve((k + 0.5) / 255.0);
    return t;
  }();
  return table;
}

}  // namespace

double srgbToLinear(uint8_t value) { return linearTable()[value]; }

namespace {

// A first guess for linearToSrgb: firstGuess[i] is the number of thresholds
// below i / kSteps, so a value in [i / kSteps, (i + 1) / kSteps) rounds to
// at least that; the few thresholds in the step are then counted.
constexpr int kSteps = 4096;

const std::array<uint8_t, kSteps + 1>& firstGuess() {
  static const std::array<uint8_t, kSteps + 1> table = [] {
    std::array<uint8_t, kSteps + 1> g{};
    const auto& t = roundingThresholds();
    for (int i = 0; i <= kSteps; ++i) {
      const double at = static_cast<double>(i) / kSteps;
      g[i] = static_cast<uint8_t>(std::lower_bound(t.begin(), t.end(), at) - t.begin());
    }
    return g;
  }();
  return table;
}

inline uint8_t encode(double linear, const std::array<double, 255>& t, const std::array<uint8_t, kSteps + 1>& g) {
  if (!(linear > 0.0)) return 0;  // zero, below, or not a number
  if (linear >= 1.0) return 255;
  int k = g[static_cast<int>(linear * kSteps)];
  while (k < 255 && t[k] <= linear) ++k;
  return static_cast<uint8_t>(k);
}

}  // namespace

uint8_t linearToSrgb(double linear) { return encode(linear, roundingThresholds(), firstGuess()); }

int computeM32Chain(M32Header& h, uint32_t width, uint32_t height) {
  h.width.fill(0);
  h.height.fill(0);
  h.offset.fill(0);
  uint64_t offset = M32_HEADER_SIZE;
  uint32_t w = width, hh = height;
  int last = 0;
  for (int q = 0; q < M32_MAX_LEVELS; ++q) {
    if (offset > UINT32_MAX) return -1;
    h.width[q] = w;
    h.height[q] = hh;
    h.offset[q] = static_cast<uint32_t>(offset);
    last = q;
    if (w <= 1 && hh <= 1) break;
    offset += uint64_t{w} * hh * M32_BYTES_PER_PIXEL;
    w = static_cast<uint32_t>(halfSide(static_cast<int32_t>(w)));
    hh = static_cast<uint32_t>(halfSide(static_cast<int32_t>(hh)));
  }
  // The offsets are 32-bit: the last level must end within reach of them.
  if (uint64_t{h.offset[last]} + uint64_t{h.width[last]} * h.height[last] * M32_BYTES_PER_PIXEL > UINT32_MAX) {
    return -1;
  }
  return last;
}

void M32Filter::Sums::resize(size_t n) {
  alpha.assign(n, 0);
  weighted.assign(3 * n, 0.0);
  plain.assign(3 * n, 0.0);
}

void M32Filter::Sums::clear() {
  std::fill(alpha.begin(), alpha.end(), 0);
  std::fill(weighted.begin(), weighted.end(), 0.0);
  std::fill(plain.begin(), plain.end(), 0.0);
}

M32Filter::M32Filter(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight, bool opaque)
    : sw_(srcWidth), sh_(srcHeight), dw_(dstWidth), dh_(dstHeight), opaque_(opaque) {
  if (sw_ < 1 || sh_ < 1 || dw_ < 1 || dh_ < 1 || dw_ > sw_ || dh_ > sh_ ||
      sw_ > uint32_t{MAX_LEVEL_SIDE} || sh_ > uint32_t{MAX_LEVEL_SIDE}) {
    throw std::invalid_argument("M32Filter: sizes out of range");
  }
  // In units of 1/(dw * sw) of the picture's width, source column i covers
  // [i * dw, (i + 1) * dw) and output column x covers [x * sw, (x + 1) * sw):
  // every share is a whole number.
  firstColumn_.resize(sw_);
  firstShare_.resize(sw_);
  for (uint32_t i = 0; i < sw_; ++i) {
    const uint64_t start = uint64_t{i} * dw_;
    const uint32_t x = static_cast<uint32_t>(start / sw_);
    const uint64_t columnEnd = uint64_t{x + 1} * sw_;
    firstColumn_[i] = x;
    firstShare_[i] = static_cast<uint32_t>(std::min<uint64_t>(start + dw_, columnEnd) - start);
  }
  whole_ = std::all_of(firstShare_.begin(), firstShare_.end(), [&](uint32_t share) { return share == dw_; });
  line_.resize(dw_);
  current_.resize(dw_);
  next_.resize(dw_);
  if (opaque_) {  // only the plain sums are kept
    for (Sums* sums : {&line_, &current_, &next_}) {
      sums->alpha.clear();
      sums->weighted.clear();
    }
  }
  out_.resize(size_t{dw_} * 4);
}

void M32Filter::add(Sums& to, uint64_t rowWeight) {
  const double w = static_cast<double>(rowWeight);
  if (opaque_) {
    for (size_t k = 0; k < 3 * size_t{dw_}; ++k) to.plain[k] += line_.plain[k] * w;
    return;
  }
  for (size_t x = 0; x < dw_; ++x) to.alpha[x] += line_.alpha[x] * rowWeight;
  for (size_t k = 0; k < 3 * size_t{dw_}; ++k) {
    to.weighted[k] += line_.weighted[k] * w;
    to.plain[k] += line_.plain[k] * w;
  }
}

bool M32Filter::push(std::span<const uint8_t> sourceRow) {
  if (taken_ >= sh_ || sourceRow.size() < size_t{sw_} * 4) return false;
  const auto& lin = linearTable();
  if (opaque_ && whole_) {
    // Each source column lies in one output column: each output column's
    // sums are made at once, in the order of its columns (0 plus the first
    // is the first), with nothing to clear before.
    const double share = static_cast<double>(dw_);
    double* at = line_.plain.data();
    for (uint32_t i = 0, x = 0; x < dw_; ++x, at += 3) {
      const uint8_t* p = sourceRow.data() + size_t{i} * 4;
      double s0 = share * lin[p[0]], s1 = share * lin[p[1]], s2 = share * lin[p[2]];
      for (++i; i < sw_ && firstColumn_[i] == x; ++i) {
        p += 4;
        s0 += share * lin[p[0]];
        s1 += share * lin[p[1]];
        s2 += share * lin[p[2]];
      }
      at[0] = s0;
      at[1] = s1;
      at[2] = s2;
    }
  } else {
    line_.clear();
  }
  if (opaque_ && !whole_) {
    for (uint32_t i = 0; i < sw_; ++i) {
      const uint8_t* p = sourceRow.data() + size_t{i} * 4;
      const double l[3] = {lin[p[0]], lin[p[1]], lin[p[2]]};
      const uint32_t x = firstColumn_[i];
      const uint32_t first = firstShare_[i];
      double* at = line_.plain.data() + 3 * size_t{x};
      for (int c = 0; c < 3; ++c) at[c] += static_cast<double>(first) * l[c];
      if (first < dw_) {
        const double rest = static_cast<double>(dw_ - first);
        for (int c = 0; c < 3; ++c) at[3 + c] += rest * l[c];
      }
    }
  }
  for (uint32_t i = 0; i < sw_ && !opaque_; ++i) {
    const uint8_t* p = sourceRow.data() + size_t{i} * 4;
    const uint32_t a = p[3];
    const double l[3] = {lin[p[0]], lin[p[1]], lin[p[2]]};
    const uint32_t x = firstColumn_[i];
    const uint32_t shares[2] = {firstShare_[i], dw_ - firstShare_[i]};
    for (uint32_t part = 0; part < 2 && shares[part] > 0; ++part) {
      const size_t at = x + part;
      const uint64_t wa = uint64_t{shares[part]} * a;
      line_.alpha[at] += wa;
      for (int c = 0; c < 3; ++c) {
        line_.weighted[3 * at + c] += static_cast<double>(wa) * l[c];
        line_.plain[3 * at + c] += static_cast<double>(shares[part]) * l[c];
      }
    }
  }
  // Rows likewise: source row j covers [j * dh, (j + 1) * dh), output row y
  // [y * sh, (y + 1) * sh); a source row reaches at most into the next one.
  const uint64_t rowStart = uint64_t{taken_} * dh_, rowEnd = rowStart + dh_;
  const uint64_t outEnd = uint64_t{done_ + 1} * sh_;
  ++taken_;
  add(current_, std::min(rowEnd, outEnd) - rowStart);
  if (rowEnd < outEnd) return false;
  if (rowEnd > outEnd) add(next_, rowEnd - outEnd);
  finish();
  std::swap(current_, next_);
  next_.clear();
  ++done_;
  return true;
}

void M32Filter::finish() {
  const uint64_t total = uint64_t{sw_} * sh_;  // the weights of one output pixel add up to this
  const double totalD = static_cast<double>(total);
  const auto& thresholds = roundingThresholds();
  const auto& guess = firstGuess();
  if (opaque_) {
    for (size_t x = 0; x < dw_; ++x) {
      uint8_t* o = out_.data() + 4 * x;
      for (int c = 0; c < 3; ++c) o[c] = encode(current_.plain[3 * x + c] / totalD, thresholds, guess);
      o[3] = 255;
    }
    return;
  }
  for (size_t x = 0; x < dw_; ++x) {
    const uint64_t a = current_.alpha[x];
    uint8_t* o = out_.data() + 4 * x;
    for (int c = 0; c < 3; ++c) {
      const double linear = a > 0 ? current_.weighted[3 * x + c] / static_cast<double>(a)
                                  : current_.plain[3 * x + c] / totalD;
      o[c] = encode(linear, thresholds, guess);
    }
    o[3] = static_cast<uint8_t>(std::nearbyint(static_cast<double>(a) / totalD));
  }
}

}  // namespace m8
