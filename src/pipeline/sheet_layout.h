#pragma once
// The layout of a contact sheet (-F6): a grid of up to 16 cells across,
// each a box of 128 x 128 pixels with a texture's picture in its middle
// (pixels that are not opaque over a grey checkerboard) and two lines of
// text below it, on a dark ground. Pure: the cells' pixels in, the sheet's
// RGB pixels out.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace m8 {

inline constexpr size_t kCellsAcross = 16;
inline constexpr size_t kCellsPerSheet = 256;
inline constexpr uint32_t kCellBox = 128;       // the side of a cell's picture box
inline constexpr uint32_t kSheetMargin = 4;     // around the grid, and between cells
inline constexpr uint32_t kLabelTop = 2;        // between the box and the first line of text
inline constexpr uint32_t kLabelLine = 10;      // a line of text (the font's height)
inline constexpr uint32_t kCellPitchX = kCellBox + kSheetMargin;
inline constexpr uint32_t kCellPitchY = kCellBox + kLabelTop + 2 * kLabelLine + kSheetMargin;
inline constexpr size_t kLabelCharacters = kCellBox / 6;  // what a line holds: 21 characters of 6 pixels
inline constexpr uint32_t kCheckerSquare = 8;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kSheetGround{24, 24, 24};
inline constexpr Rgb kBoxGround{44, 44, 44};
inline constexpr Rgb kCheckerLight{153, 153, 153};
inline constexpr Rgb kCheckerDark{102, 102, 102};
inline constexpr Rgb kNameInk{230, 230, 230};
inline constexpr Rgb kFactsInk{150, 200, 150};
inline constexpr Rgb kNoteInk{240, 120, 110};

// One texture's cell.
struct SheetCell {
  std::string name;   // the first line of text: the file's name (cut to fit when longer)
  std::string facts;  // the second: its size and kind ("64x32 M8")
  std::string note;   // in the box in place of a picture ("no ratio 1:5"); "" when it has one
  uint32_t width = 0, height = 0;  // the picture's size (at most the box's)
  std::vector<uint8_t> rgba;       // its pixels, rows top first
  bool opaque = true;              // an M8's: no pixel to lay over the checkerboard
};

struct SheetPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top first
};

struct Point {
  uint32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The top left corner of the box of the cell at `index` of a sheet.
Point cellBoxOf(size_t index);
// Where a picture of that size starts in its box: in the middle (the odd pixel to the right, below).
Point pictureOffsetOf(uint32_t width, uint32_t height);
// The size of a sheet of `cells` cells (1 to 256): 16 across, as many rows as they need.
Point sheetSizeOf(size_t cells);

// A line of text as a cell shows it: characters outside printable ASCII as
// "?", and when longer than a line, cut to fit with "~" as its last character.
std::string labelText(std::string_view utf8);

// The sheet of up to 256 cells, in order, left to right and top down.
SheetPicture composeSheet(std::span<const SheetCell> cells);

}  // namespace m8
