#include "formats/png_filter.h"

#include <algorithm>
#include <cstdlib>

namespace m8 {
namespace {

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// A filtered byte's weight in the choice: its distance from 0 as a signed byte.
size_t weightOf(std::span<const uint8_t> bytes) {
  size_t sum = 0;
  for (const uint8_t v : bytes) sum += v < 128 ? v : 256u - v;
  return sum;
}

}  // namespace

void filterRow(PngFilter filter, std::span<const uint8_t> row, std::span<const uint8_t> prior,
               size_t bytesPerPixel, std::span<uint8_t> out) {
  const size_t n = row.size();
  const size_t bpp = std::min(bytesPerPixel, n);
  switch (filter) {
    case PngFilter::kNone:
      std::copy(row.begin(), row.end(), out.begin());
      return;
    case PngFilter::kSub:
      std::copy_n(row.begin(), bpp, out.begin());
      for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      return;
    case PngFilter::kUp:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      return;
    case PngFilter::kAverage:
      for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
      for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
      return;
    case PngFilter::kPaeth:
      for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      for (size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], prior[i], prior[i - bpp]));
      }
      return;
  }
}

unsigned pngFiltersFor(uint32_t width, uint32_t height) {
  unsigned filters = 0x1f;
  if (height == 1) filters &= ~((1u << 2) | (1u << 3) | (1u << 4));
  if (width == 1) filters &= ~((1u << 1) | (1u << 3) | (1u << 4));
  return filters;
}

void filterBest(std::span<const uint8_t> row, std::span<const uint8_t> prior, size_t bytesPerPixel,
                unsigned filters, std::span<uint8_t> out, std::span<uint8_t> scratch) {
  const std::span<uint8_t> best = out.subspan(1, row.size());
  filterRow(PngFilter::kNone, row, prior, bytesPerPixel, best);
  out[0] = static_cast<uint8_t>(PngFilter::kNone);
  size_t least = weightOf(best);
  for (const PngFilter f : {PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage, PngFilter::kPaeth}) {
    if (!(filters & (1u << static_cast<unsigned>(f)))) continue;
    filterRow(f, row, prior, bytesPerPixel, scratch);
    const size_t weight = weightOf(scratch.first(row.size()));
    if (weight < least) {
      least = weight;
      std::copy_n(scratch.begin(), row.size(), best.begin());
      out[0] = static_cast<uint8_t>(f);
    }
  }
}

}  // namespace m8
