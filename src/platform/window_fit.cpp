/*
 * Works out a preview's size in whole numbers, then resamples the picture to it. Neither function
 * keeps state or touches a display; an invalid size gives an empty result.
 */
#include <algorithm>
#include <cstdint>

#include "platform/window.h"

namespace m8 {

WindowSize FitWindow(int areaWidth, int areaHeight, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  // Small pictures are at least doubled, even past the area: 320 x 200 on 500 x 300 gives 640 x
  // 400.
  if (width <= 320 && height <= 200) {
    const int scale = WindowScale(areaWidth, areaHeight, width, height);
    return {width * scale, height * scale};
  }
  const int fit = std::min(areaWidth / width, areaHeight / height);
  if (fit >= 1) return {width * fit, height * fit};
  // Larger than the area: the side that meets it first sets the size.
  const int64_t w = width, h = height, aw = std::max(areaWidth, 1), ah = std::max(areaHeight, 1);
  // Cross-multiplied in 64 bits to compare proportions without rounding. For 1000 x 500 on 640 x
  // 400, 320000 <= 400000, so width decides: 640 x 320.
  if (aw * h <= ah * w) return {static_cast<int>(aw), static_cast<int>(std::max<int64_t>(1, h * aw / w))};
  return {static_cast<int>(std::max<int64_t>(1, w * ah / h)), static_cast<int>(ah)};
}

// The caller supplies width * height * 3 input bytes; the length is not checked here.
RgbPicture ResizedPicture(const RgbPicture& picture, int width, int height) {
  RgbPicture out;
  if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0) return out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  const int64_t inW = picture.width, inH = picture.height;
  for (int y = 0; y < height; ++y) {
    // The input rows under output row y: from y * inH / height up to, not
    // including, (y + 1) * inH / height, at least one.
    const int64_t y0 = y * inH / height;
    // Enlarging 2 rows to 4, output row 1 spans 0 to 1. For row 0 both ends are 0, and the minimum
    // of one row keeps n from being zero.
    const int64_t y1 = std::max(y0 + 1, (y + 1) * inH / height);
    uint8_t* dst = out.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    for (int x = 0; x < width; ++x) {
      const int64_t x0 = x * inW / width;
      const int64_t x1 = std::max(x0 + 1, (x + 1) * inW / width);
      uint64_t sum[3] = {0, 0, 0};
      for (int64_t sy = y0; sy < y1; ++sy) {
        const uint8_t* src = picture.rgb.data() + (static_cast<size_t>(sy) * static_cast<size_t>(inW) + x0) * 3;
        for (int64_t sx = x0; sx < x1; ++sx, src += 3) {
          sum[0] += src[0];
          sum[1] += src[1];
          sum[2] += src[2];
        }
      }
      const uint64_t n = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3.
      for (int c = 0; c < 3; ++c) dst[3 * x + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace m8
