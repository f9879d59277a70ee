#include "pipeline/filtered_ratios.h"

#include <algorithm>

namespace m8 {

FilteredRatios::FilteredRatios(const M8Header& header, int n, const Palette& palette, PlaceRow place)
    : header_(header), n_(n), place_(std::move(place)), nearest_(palette), rowsDone_(n + 1, 0),
      runs_(n + 1), runStart_(n + 1, 0) {
  filters_.reserve(n);
  for (int q = 1; q <= n; ++q) {
    filters_.emplace_back(header.width[q - 1], header.height[q - 1], header.width[q], header.height[q],
                          /*opaque=*/true);
  }
}

void FilteredRatios::push(std::span<const uint8_t> rgbaRow) {
  if (n_ >= 1 && filters_[0].push(rgbaRow)) finished(1, filters_[0].row());
}

void FilteredRatios::finished(int q, std::span<const uint8_t> rgbaRow) {
  const size_t width = static_cast<size_t>(header_.width[q]);
  indices_.resize(width);
  for (size_t x = 0; x < width; ++x) {
    const uint8_t* p = rgbaRow.data() + 4 * x;
    indices_[x] = nearest_(p[0], p[1], p[2]);
  }
  // Rows are placed a run of them at a time: a write each would cost the
  // system a call for every row of every smaller ratio.
  std::vector<uint8_t>& run = runs_[q];
  if (run.empty()) runStart_[q] = rowsDone_[q];
  run.insert(run.end(), indices_.begin(), indices_.end());
  if (++rowsDone_[q] == header_.height[q] || run.size() + width > kRunBytes) {
    place_(q, runStart_[q], run);
    run.clear();
  }
  // The rounded colours of this row make the next ratio (the filter copies
  // what it needs before this row's buffer changes).
  if (q < n_ && filters_[q].push(rgbaRow)) finished(q + 1, filters_[q].row());
}

bool FilteredRatios::complete() const {
  for (int q = 1; q <= n_; ++q) {
    if (rowsDone_[q] != header_.height[q]) return false;
  }
  return true;
}

void PaletteColoursTap::write(std::span<const uint8_t> indices) {
  out_.write(indices);
  colours_.write(indices);
}

void ColourRowsSink::write(std::span<const uint8_t> rgba) {
  taken_ += rgba.size();
  if (row_.empty() && rgba.size() == rowBytes_) {  // a whole row at once, the usual case
    ratios_.push(rgba);
    return;
  }
  // Pieces collect in row_ until it is full: with rows of 12 bytes, writes of 8 and 16 push two
  // rows and leave nothing over.
  while (!rgba.empty()) {
    const size_t take = std::min(rgba.size(), rowBytes_ - row_.size());
    row_.insert(row_.end(), rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(take));
    rgba = rgba.subspan(take);
    if (row_.size() == rowBytes_) {
      ratios_.push(row_);
      row_.clear();
    }
  }
}

}  // namespace m8
