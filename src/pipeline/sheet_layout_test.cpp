/*
 * Checks the sheet's geometry, label text and painted pixels against numbers worked out by hand.
 * Sheets are composed in memory from small made-up cells, then read back one pixel at a time or by
 * counting a colour in a rectangle. Counting whole areas also catches stray pixels, which single
 * samples would miss.
 */
#include "pipeline/sheet_layout.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

// Does no bounds check: x and y must lie inside the sheet, and so must the rectangles given to
// count.
Rgb at(const SheetPicture& s, uint32_t x, uint32_t y) {
  const uint8_t* p = s.rgb.data() + (size_t{y} * s.width + x) * 3;
  return {p[0], p[1], p[2]};
}

// How many pixels of a rectangle have that colour.
size_t count(const SheetPicture& s, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, Rgb c) {
  size_t n = 0;
  for (uint32_t y = y0; y < y0 + h; ++y) {
    for (uint32_t x = x0; x < x0 + w; ++x) n += at(s, x, y) == c;
  }
  return n;
}

// Leaves opaque false so that the alpha in rgba takes effect, even when it is 255.
SheetCell solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba, std::string name = "wall.m8") {
  SheetCell c;
  c.name = std::move(name);
  c.facts = std::to_string(w) + "x" + std::to_string(h) + " M32";
  c.width = w;
  c.height = h;
  c.opaque = false;
  for (uint32_t i = 0; i < w * h; ++i) c.rgba.insert(c.rgba.end(), rgba.begin(), rgba.end());
  return c;
}

TEST(SheetLayout, GridOfSixteenAcross) {
  // A cell's pitch is 128 + 4 = 132 across and 128 + 2 + 2 * 10 + 4 = 154 down; the leading 4 is
  // the margin before the first cell.
  EXPECT_EQ(sheetSizeOf(1), (Point{4 + 132, 4 + 154}));
  EXPECT_EQ(sheetSizeOf(16), (Point{4 + 16 * 132, 4 + 154}));
  EXPECT_EQ(sheetSizeOf(17), (Point{4 + 16 * 132, 4 + 2 * 154}));
  EXPECT_EQ(sheetSizeOf(256), (Point{4 + 16 * 132, 4 + 16 * 154}));
  EXPECT_EQ(cellBoxOf(0), (Point{4, 4}));
  EXPECT_EQ(cellBoxOf(17), (Point{4 + 132, 4 + 154}));
  EXPECT_EQ(pictureOffsetOf(128, 64), (Point{0, 32}));
  // An odd remainder rounds down: (128 - 3) / 2 = 62, leaving 63 pixels on the right.
  EXPECT_EQ(pictureOffsetOf(3, 128), (Point{62, 0}));
}

TEST(SheetLayout, LabelsAreCutToALineWithATilde) {
  EXPECT_EQ(labelText("wall.m8"), "wall.m8");
  EXPECT_EQ(labelText("exactly_21_characters"), "exactly_21_characters");
  EXPECT_EQ(labelText("twenty_two_characters!"), "twenty_two_character~");
  // The two bytes of the accented letter give one "?", and the tab gives the other.
  EXPECT_EQ(labelText("caf\xC3\xA9\t.m8"), "caf??.m8");
}

TEST(SheetLayout, PicturesSitInTheMiddleOfTheirBoxesOverTheCheckerboard) {
  std::vector<SheetCell> cells;
  cells.push_back(solid(128, 64, {200, 10, 20, 255}));
  cells.push_back(solid(16, 16, {0, 0, 0, 0}));       // wholly transparent: the checkerboard
  cells.push_back(solid(4, 4, {255, 255, 255, 128}));  // half: over the light squares
  SheetCell note;
  note.name = "gone.m8";
  note.facts = "64x64 M8";
  note.note = "no ratio 1:5";
  cells.push_back(note);
  const SheetPicture s = composeSheet(cells);
  // Four cells make four columns, not sixteen, in a single row.
  ASSERT_EQ(s.width, 4u + 4 * 132);
  ASSERT_EQ(s.height, 4u + 154);
  EXPECT_EQ(at(s, 0, 0), kSheetGround);

  const Point a = cellBoxOf(0);
  // A height of 64 starts (128 - 64) / 2 = 32 down, which leaves the two bands of 32 rows checked
  // next in the box's ground.
  EXPECT_EQ(count(s, a.x, a.y + 32, 128, 64, Rgb{200, 10, 20}), 128u * 64);
  EXPECT_EQ(count(s, a.x, a.y, 128, 32, kBoxGround), 128u * 32);
  EXPECT_EQ(count(s, a.x, a.y + 96, 128, 32, kBoxGround), 128u * 32);

  const Point b = cellBoxOf(1);
  // The 16 x 16 picture starts at (128 - 16) / 2 = 56 both ways.
  const uint32_t bx = b.x + 56, by = b.y + 56;
  EXPECT_EQ(at(s, bx, by), kCheckerLight);
  EXPECT_EQ(at(s, bx + 8, by), kCheckerDark);
  EXPECT_EQ(at(s, bx + 8, by + 8), kCheckerLight);
  // Four squares of 8 x 8, two of each shade: 2 * 64 = 128 pixels.
  EXPECT_EQ(count(s, bx, by, 16, 16, kCheckerLight), 128u);
  EXPECT_EQ(count(s, bx, by, 16, 16, kCheckerDark), 128u);

  const Point c = cellBoxOf(2);
  // The same rounding as the blend: 52198 / 255 = 204. The 4 x 4 picture lies within the first
  // light square, so all 16 pixels get this value.
  const uint8_t half = static_cast<uint8_t>((255 * 128 + 153 * 127 + 127) / 255);
  EXPECT_EQ(count(s, c.x + 62, c.y + 62, 4, 4, Rgb{half, half, half}), 16u);

  // The labels: ink below each box, none past the box's width; the note in the last box.
  for (size_t i = 0; i < cells.size(); ++i) {
    const Point box = cellBoxOf(i);
    EXPECT_GT(count(s, box.x, box.y + 130, 128, 10, kNameInk), 20u) << i;
    EXPECT_GT(count(s, box.x, box.y + 140, 128, 10, kFactsInk), 20u) << i;
    // The strip of 4 pixels between this cell and the next, from the box's bottom to the end of
    // the pitch: 2 + 20 + 4 = 26 rows.
    EXPECT_EQ(count(s, box.x + 128, box.y + 128, 4, 26, kNameInk), 0u) << i;
  }
  const Point d = cellBoxOf(3);
  EXPECT_GT(count(s, d.x, d.y, 128, 128, kNoteInk), 20u);
  // The two colours add up to the whole box, so no checkerboard or other colour was painted behind
  // the note.
  EXPECT_EQ(count(s, d.x, d.y, 128, 128, kBoxGround) + count(s, d.x, d.y, 128, 128, kNoteInk), 128u * 128);
}

}  // namespace
}  // namespace m8
