#pragma once
// The filtering of a PNG picture's rows before they are deflated: each row
// gets the one of the five filters whose bytes sum least, taken as signed
// (libpng's own choice for a true-colour picture), so that a picture whose
// rows are gathered and deflated at once reads as libpng would have filtered it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace m8 {

enum class PngFilter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Filters `row` (pixels of `bytesPerPixel` bytes) with `filter` against the
// row above it, `prior` (all zero for the first row), into `out` (as long as row).
void filterRow(PngFilter filter, std::span<const uint8_t> row, std::span<const uint8_t> prior,
               size_t bytesPerPixel, std::span<uint8_t> out);

// The filters libpng tries on a picture of that size, one bit each (1 <<
// PngFilter): all five, but on a picture one pixel wide none that looks to
// the left, one pixel high none that looks up.
unsigned pngFiltersFor(uint32_t width, uint32_t height);

// Picks the filter for `row` among `filters` (pngFiltersFor) as libpng does
// (the least sum of the filtered bytes as signed values; the first in filter
// order of equal sums) and writes the filter's byte and the filtered row
// into `out` (row.size() + 1 bytes). `scratch` holds a filtered row while
// another is tried (row.size()).
void filterBest(std::span<const uint8_t> row, std::span<const uint8_t> prior, size_t bytesPerPixel,
                unsigned filters, std::span<uint8_t> out, std::span<uint8_t> scratch);

}  // namespace m8
