#include "platform/terminal_preview.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace m8 {
namespace {

// What a terminal shows after a frame: for each cell written, the colours
// and the character. Only the sequences a frame may use are understood;
// anything else fails the test.
struct Cell {
  int64_t fg = -1;  // 0xRRGGBB, -1 the terminal's default
  int64_t bg = -1;
  std::string text;
};

struct Screen {
  std::map<std::pair<int, int>, Cell> cells;  // (row, column), from 1
  bool attributesReset = false;               // the frame ends with the default attributes
};

Screen play(const std::string& bytes, TerminalSize size) {
  Screen s;
  int row = 1, col = 1;
  int64_t fg = -1, bg = -1;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\x1b') {
      EXPECT_EQ(bytes[i + 1], '[') << "at " << i;
      size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
      const std::string args = bytes.substr(i + 2, end - i - 2);
      const char op = bytes[end];
      std::vector<int> n;
      size_t p = 0;
      while (p <= args.size()) {
        const size_t q = args.find(';', p);
        n.push_back(std::stoi(args.substr(p, q == std::string::npos ? std::string::npos : q - p)));
        if (q == std::string::npos) break;
        p = q + 1;
      }
      if (op == 'H') {
        row = n.at(0);
        col = n.at(1);
      } else if (op == 'm') {
        for (size_t k = 0; k < n.size(); ++k) {
          if (n[k] == 0) {
            fg = bg = -1;
          } else if (n[k] == 49) {
            bg = -1;
          } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
            const int64_t rgb = (n[k + 2] << 16) | (n[k + 3] << 8) | n[k + 4];
            (n[k] == 38 ? fg : bg) = rgb;
            k += 4;
          } else {
            ADD_FAILURE() << "unexpected attribute " << n[k];
          }
        }
      } else {
        ADD_FAILURE() << "unexpected sequence " << op;
      }
      i = end + 1;
      continue;
    }
    EXPECT_EQ(bytes.compare(i, 3, "\xe2\x96\x80"), 0) << "only half blocks are drawn, at " << i;
    EXPECT_GE(row, 1);
    EXPECT_LE(row, size.rows);
    EXPECT_GE(col, 1);
    EXPECT_LE(col, size.columns);
    s.cells[{row, col}] = Cell{fg, bg, bytes.substr(i, 3)};
    ++col;
    i += 3;
  }
  s.attributesReset = fg == -1 && bg == -1;
  return s;
}

RgbPicture pictureOf(int width, int height, uint32_t (*colour)(int x, int y)) {
  RgbPicture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      p.rgb.push_back(static_cast<uint8_t>(c >> 16));
      p.rgb.push_back(static_cast<uint8_t>(c >> 8));
      p.rgb.push_back(static_cast<uint8_t>(c));
    }
  }
  return p;
}

TEST(HalfBlockFrame, SmallPictureIsCentredUnscaledTwoRowsToACell) {
  // Every pixel its own colour: 0xXXYY00 for pixel (x, y).
  const RgbPicture p = pictureOf(4, 3, [](int x, int y) {
    return static_cast<uint32_t>((x << 16) | (y << 8) | 0x80);
  });
  const TerminalSize size{25, 80};
  const Screen s = play(HalfBlockFrame(p, size), size);
  EXPECT_TRUE(s.attributesReset);
  ASSERT_EQ(s.cells.size(), 8u);
  // Two rows of cells for three pixel rows, centred: rows 12 and 13, columns 39 to 42.
  for (int x = 0; x < 4; ++x) {
    const Cell& upper = s.cells.at({12, 39 + x});
    EXPECT_EQ(upper.fg, (x << 16) | (0 << 8) | 0x80);
    EXPECT_EQ(upper.bg, (x << 16) | (1 << 8) | 0x80);
    const Cell& lower = s.cells.at({13, 39 + x});
    EXPECT_EQ(lower.fg, (x << 16) | (2 << 8) | 0x80);
    EXPECT_EQ(lower.bg, -1) << "no pixel under the last row";
  }
}

// The screen's quarters in four colours, a one-pixel white frame round it.
uint32_t quarters(int x, int y) {
  if (x == 0 || y == 0 || x == 319 || y == 199) return 0xFFFFFF;
  if (y < 100) return x < 160 ? 0xFF0000 : 0x00FF00;
  return x < 160 ? 0x0000FF : 0xFFFF00;
}

TEST(HalfBlockFrame, LargePictureIsScaledDownToFitKeepingItsShape) {
  struct Case {
    TerminalSize size;
    int columns, cellRows;  // the picture's extent in cells
  } cases[] = {
      {{24, 80}, 76, 24},    // limited by the height: 48 pixel rows
      {{100, 40}, 40, 13},   // limited by the width: 40 x 25 pixels
      {{50, 200}, 160, 50},  // 160 x 100 pixels
      {{100, 320}, 320, 100},
  };
  const RgbPicture p = pictureOf(320, 200, quarters);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    const Screen s = play(HalfBlockFrame(p, c.size), c.size);
    ASSERT_EQ(s.cells.size(), static_cast<size_t>(c.columns) * c.cellRows);
    const int top = (c.size.rows - c.cellRows) / 2 + 1;
    const int left = (c.size.columns - c.columns) / 2 + 1;
    EXPECT_EQ(s.cells.count({top, left}), 1u);
    EXPECT_EQ(s.cells.count({top + c.cellRows - 1, left + c.columns - 1}), 1u);
    // The quarters keep their places: sample well inside each one.
    const int midRow = top + c.cellRows / 4, lowRow = top + 3 * c.cellRows / 4;
    const int midCol = left + c.columns / 4, rightCol = left + 3 * c.columns / 4;
    EXPECT_EQ(s.cells.at({midRow, midCol}).fg, 0xFF0000);
    EXPECT_EQ(s.cells.at({midRow, rightCol}).fg, 0x00FF00);
    EXPECT_EQ(s.cells.at({lowRow, midCol}).bg, 0x0000FF);
    EXPECT_EQ(s.cells.at({lowRow, rightCol}).bg, 0xFFFF00);
  }
}

TEST(HalfBlockFrame, FullSizeShowsEveryPixel) {
  const RgbPicture p = pictureOf(320, 200, quarters);
  const TerminalSize size{100, 320};
  const Screen s = play(HalfBlockFrame(p, size), size);
  ASSERT_EQ(s.cells.size(), 320u * 100u);
  for (int row = 1; row <= 100; ++row) {
    for (int col = 1; col <= 320; ++col) {
      const Cell& cell = s.cells.at({row, col});
      ASSERT_EQ(cell.fg, quarters(col - 1, 2 * row - 2)) << row << "," << col;
      ASSERT_EQ(cell.bg, quarters(col - 1, 2 * row - 1)) << row << "," << col;
    }
  }
}

TEST(HalfBlockFrame, NothingForAnEmptyPicture) {
  EXPECT_EQ(HalfBlockFrame(RgbPicture{}, TerminalSize{25, 80}), "");
}

}  // namespace
}  // namespace m8
