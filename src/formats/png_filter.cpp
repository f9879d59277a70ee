#include "formats/png_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace m8 {
namespace {

// The predictor of the Paeth filter: of left, above and upper left, the one
// nearest to left + above - upper left (in that order on a tie).
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A filtered byte's weight in the choice: its distance from 0 as a signed byte.
inline unsigned weightOf(uint8_t v) { return static_cast<unsigned>(std::abs(static_cast<int>(static_cast<int8_t>(v)))); }

// Filters row[i] for every i, each by its byte, its left (bpp before) and
// the bytes above, into out; stops once the sum of weights passes `most`
// and returns that sum (more than `most` then).
template <class Predict>
size_t filtered(std::span<const uint8_t> row, std::span<const uint8_t> prior, size_t bpp, uint8_t* out,
                size_t most, Predict predict) {
  const size_t n = row.size();
  size_t sum = 0;
  size_t i = 0;
  for (; i < bpp; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - predict(0, prior[i], 0));
    sum += weightOf(out[i]);
  }
  // In runs, so that the sum is looked at now and then, not at every byte.
  constexpr size_t kRun = 64;
  while (i < n) {
    const size_t end = std::min(n, i + kRun);
    for (; i < end; ++i) {
      out[i] = static_cast<uint8_t>(row[i] - predict(row[i - bpp], prior[i], prior[i - bpp]));
      sum += weightOf(out[i]);
    }
    if (sum > most) return sum;
  }
  return sum;
}

template <class F>
size_t withFilter(PngFilter filter, F&& f) {
  switch (filter) {
    case PngFilter::kNone: return f([](int, int, int) { return 0; });
    case PngFilter::kSub: return f([](int a, int, int) { return a; });
    case PngFilter::kUp: return f([](int, int b, int) { return b; });
    case PngFilter::kAverage: return f([](int a, int b, int) { return (a + b) >> 1; });
    case PngFilter::kPaeth: return f([](int a, int b, int c) { return paeth(a, b, c); });
  }
  return 0;
}

}  // namespace

void filterRow(PngFilter filter, std::span<const uint8_t> row, std::span<const uint8_t> prior,
               size_t bytesPerPixel, std::span<uint8_t> out) {
  const size_t bpp = std::min(bytesPerPixel, row.size());
  withFilter(filter, [&](auto predict) {
    return filtered(row, prior, bpp, out.data(), SIZE_MAX, predict);
  });
}

unsigned pngFiltersFor(uint32_t width, uint32_t height) {
  unsigned filters = 0x1f;
  if (height == 1) filters &= ~((1u << 2) | (1u << 3) | (1u << 4));
  if (width == 1) filters &= ~((1u << 1) | (1u << 3) | (1u << 4));
  return filters;
}

void filterBest(std::span<const uint8_t> row, std::span<const uint8_t> prior, size_t bytesPerPixel,
                unsigned filters, std::span<uint8_t> out, std::span<uint8_t> scratch) {
  const size_t bpp = std::min(bytesPerPixel, row.size());
  uint8_t* best = out.data() + 1;
  uint8_t* trial = scratch.data();
  out[0] = static_cast<uint8_t>(PngFilter::kNone);
  size_t least = withFilter(PngFilter::kNone, [&](auto predict) {
    return filtered(row, prior, bpp, best, SIZE_MAX, predict);
  });
  for (const PngFilter f : {PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage, PngFilter::kPaeth}) {
    if (!(filters & (1u << static_cast<unsigned>(f)))) continue;
    // A filter whose sum passes the least so far is given up there: it is not the one.
    const size_t weight =
        withFilter(f, [&](auto predict) { return filtered(row, prior, bpp, trial, least, predict); });
    if (weight < least) {
      least = weight;
      std::swap(best, trial);
      out[0] = static_cast<uint8_t>(f);
    }
  }
  if (best != out.data() + 1) std::copy_n(best, row.size(), out.data() + 1);
}

}  // namespace m8
