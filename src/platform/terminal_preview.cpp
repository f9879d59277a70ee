/*
 * Turns a picture into one string of cursor moves, colour changes and half blocks, and leaves the
 * writing to the caller. HalfBlockFrame settles the output size first, then walks the cells row by
 * row, mapping each output pixel back to a source pixel. A colour is sent only when it differs
 * from the last one sent. Nothing is kept between calls.
 */
#include "platform/terminal_preview.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace m8 {
namespace {

constexpr std::string_view kUpperHalf = "\xe2\x96\x80";  // "▀"

// Where a source pixel lies for pixel `i` of `outSize` spread over `inSize`:
// the one under the centre of the output pixel.
int sourceIndex(int i, int outSize, int inSize) {
  // The centre (i + 0.5) * inSize / outSize, doubled to stay in integers: from 320 to 40 pixels, i
  // = 0 gives 4 and i = 39 gives 316, still inside the source.
  const int64_t twice = 2 * static_cast<int64_t>(i) + 1;
  return static_cast<int>(twice * inSize / (2 * static_cast<int64_t>(outSize)));
}

uint32_t rgbAt(const RgbPicture& p, int x, int y) {
  const uint8_t* px = p.rgb.data() + (static_cast<size_t>(y) * p.width + x) * 3;
  return (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
}

void appendColour(std::string& out, int layer, uint32_t rgb) {
  out += "\x1b[";
  out += std::to_string(layer);
  out += ";2;";
  out += std::to_string(rgb >> 16);
  out += ';';
  out += std::to_string((rgb >> 8) & 0xFF);
  out += ';';
  out += std::to_string(rgb & 0xFF);
  out += 'm';
}

}  // namespace

std::string HalfBlockFrame(const RgbPicture& picture, TerminalSize size) {
  // rgbAt checks no bounds and relies on this size test.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() < static_cast<size_t>(picture.width) * picture.height * 3) {
    return {};
  }
  const int columns = std::max(1, size.columns);
  const int rows = std::max(1, size.rows);
  const int areaHeight = 2 * rows;  // pixels: two to a cell

  int outWidth = picture.width;
  int outHeight = picture.height;
  if (outWidth > columns || outHeight > areaHeight) {
    // Compares the two scale factors without dividing. For 320 x 200 on 80 x 24 cells, 16000 >
    // 15360, so height limits: 48 pixel rows and 320 * 48 / 200 = 76 columns.
    if (static_cast<int64_t>(columns) * picture.height <=
        static_cast<int64_t>(areaHeight) * picture.width) {
      outWidth = columns;
      outHeight = static_cast<int>(static_cast<int64_t>(picture.height) * columns / picture.width);
    } else {
      outHeight = areaHeight;
      outWidth =
          static_cast<int>(static_cast<int64_t>(picture.width) * areaHeight / picture.height);
    }
    // A very flat or narrow picture can round down to 0 pixels; it keeps at least one.
    outWidth = std::clamp(outWidth, 1, columns);
    outHeight = std::clamp(outHeight, 1, areaHeight);
  }
  // An odd height takes one more, half-filled row: 3 pixel rows need 2 cells.
  const int cellRows = (outHeight + 1) / 2;
  const int top = (rows - cellRows) / 2 + 1;
  const int left = (columns - outWidth) / 2 + 1;

  std::string out;
  out.reserve(static_cast<size_t>(outWidth) * cellRows * 24);
  // Carried across rows, since moving the cursor leaves the colours alone.
  int64_t fg = -1;  // colours the terminal has been given; -1 none, -2 default background
  int64_t bg = -1;
  for (int row = 0; row < cellRows; ++row) {
    out += "\x1b[" + std::to_string(top + row) + ";" + std::to_string(left) + "H";
    const int upperY = sourceIndex(2 * row, outHeight, picture.height);
    const bool hasLower = 2 * row + 1 < outHeight;
    const int lowerY = hasLower ? sourceIndex(2 * row + 1, outHeight, picture.height) : 0;
    for (int x = 0; x < outWidth; ++x) {
      const int sx = sourceIndex(x, outWidth, picture.width);
      const uint32_t upper = rgbAt(picture, sx, upperY);
      if (fg != upper) {
        appendColour(out, 38, upper);
        fg = upper;
      }
      if (hasLower) {
        const uint32_t lower = rgbAt(picture, sx, lowerY);
        if (bg != lower) {
          appendColour(out, 48, lower);
          bg = lower;
        }
      } else if (bg != -2) {
        out += "\x1b[49m";
        bg = -2;
      }
      out += kUpperHalf;
    }
  }
  out += "\x1b[0m";
  return out;
}

}  // namespace m8
