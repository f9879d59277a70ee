#pragma once
// The smaller ratios of an M8 filtered from the colours of ratio 1:1, in one
// pass as its rows come: each ratio is the area mean, in linear light, of
// the ratio above it, from that ratio's colours rounded to 8 bits; every
// pixel then takes the palette entry nearest to its colour. Only a row of
// sums is held per ratio, whatever the picture's size.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "files/io.h"
#include "formats/rgba.h"
#include "palette/nearest.h"
#include "texture/m32_chain.h"
#include "texture/m8_header.h"

namespace m8 {

class FilteredRatios {
 public:
  // Where finished rows of ratio index q (1 to n) go: from row r on, their
  // palette indices (one or more whole rows).
  using PlaceRow = std::function<void(int q, int32_t r, std::span<const uint8_t> indices)>;
  // The chain of `header` (ratios 0 to n); `palette` is the M8's.
  FilteredRatios(const M8Header& header, int n, const Palette& palette, PlaceRow place);
  // Takes the next row of ratio 1:1: width opaque RGBA pixels.
  void push(std::span<const uint8_t> rgbaRow);
  // Whether every smaller ratio has all its rows.
  bool complete() const;

 private:
  void finished(int q, std::span<const uint8_t> rgbaRow);

  const M8Header& header_;
  int n_;
  PlaceRow place_;
  NearestEntry nearest_;
  std::vector<M32Filter> filters_;  // filters_[q - 1] makes ratio q from ratio q - 1
  std::vector<int32_t> rowsDone_;   // per ratio q
  std::vector<uint8_t> indices_;
  // Per ratio q, the rows finished and not yet placed, from row runStart_[q].
  static constexpr size_t kRunBytes = 64 * 1024;
  std::vector<std::vector<uint8_t>> runs_;
  std::vector<int32_t> runStart_;
};

// A sink of opaque RGBA pixels of ratio 1:1, `width` to a row, in writes
// of any length, for `ratios`.
class ColourRowsSink final : public ByteSink {
 public:
  ColourRowsSink(FilteredRatios& ratios, int32_t width) : ratios_(ratios), rowBytes_(size_t(width) * 4) {}
  void write(std::span<const uint8_t> rgba) override;
  uint64_t size() const override { return taken_; }

 private:
  FilteredRatios& ratios_;
  size_t rowBytes_;
  std::vector<uint8_t> row_;
  uint64_t taken_ = 0;
};

// A sink for the palette indices of ratio 1:1: appends them to `out` and
// gives their colours to `ratios`.
class PaletteColoursTap final : public ByteSink {
 public:
  PaletteColoursTap(ByteSink& out, const Palette& palette, FilteredRatios& ratios, int32_t width)
      : out_(out), rows_(ratios, width), colours_(palette, rows_) {}
  void write(std::span<const uint8_t> indices) override;
  uint64_t size() const override { return out_.size(); }

 private:
  ByteSink& out_;
  ColourRowsSink rows_;
  PaletteExpander colours_;  // the indices' colours, into rows_
};

}  // namespace m8
