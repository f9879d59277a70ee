/*
 * Paints a contact sheet into one RGB buffer, without reading or writing files. composeSheet takes
 * the size from the number of cells, allocates the pixels, fills the ground and then has drawCell
 * paint each cell through a Canvas over that buffer. Later writes replace earlier ones, so the
 * order matters: sheet ground, box ground, picture or note, then labels. The placement functions
 * are shared with callers, so a position can be computed without drawing.
 */
#include "pipeline/sheet_layout.h"

#include <algorithm>

#include "pipeline/sheet_font.h"

namespace m8 {
namespace {

// Keeps a reference, so the picture must outlive the canvas, and its rgb must already hold width *
// height * 3 bytes before the first put.
class Canvas {
 public:
  explicit Canvas(SheetPicture& p) : p_(p) {}
  void put(uint32_t x, uint32_t y, Rgb c) {
    // Clips at the right and bottom edges; the unsigned coordinates have no negative side to test.
    if (x >= p_.width || y >= p_.height) return;
    uint8_t* o = p_.rgb.data() + (size_t{y} * p_.width + x) * 3;
    o[0] = c.r;
    o[1] = c.g;
    o[2] = c.b;
  }
  void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Rgb c) {
    for (uint32_t j = 0; j < h; ++j) {
      for (uint32_t i = 0; i < w; ++i) put(x + i, y + j, c);
    }
  }
  // A line of text from (x, y), its top left corner; `text` is printable ASCII.
  void text(uint32_t x, uint32_t y, std::string_view text, Rgb ink) {
    const auto& glyphs = sheetGlyphs();
    for (size_t k = 0; k < text.size(); ++k) {
      // Glyph index from the space character: 'A' is 65 - 32 = 33.
      const int code = static_cast<unsigned char>(text[k]) - kFirstGlyph;
      // A skipped character still takes up its 6 pixels, since x is worked out from k.
      if (code < 0 || code >= kGlyphCount) continue;
      const Glyph& g = glyphs[static_cast<size_t>(code)];
      for (uint32_t row = 0; row < static_cast<uint32_t>(kGlyphHeight); ++row) {
        for (uint32_t col = 0; col < static_cast<uint32_t>(kGlyphWidth); ++col) {
          // Column 0 tests bit 5 and column 5 bit 0. Pixels without ink are not written, so the
          // ground shows between the strokes.
          if (g[row] & (1u << (kGlyphWidth - 1 - col))) put(x + static_cast<uint32_t>(k) * kGlyphWidth + col, y + row, ink);
        }
      }
    }
  }

 private:
  SheetPicture& p_;
};

// Mixes the two by alpha; the 127 makes the division round to nearest. Alpha 255 gives the colour
// and 0 the ground exactly; 200 over 100 at alpha 128 gives 38427 / 255 = 150.
uint8_t over(uint8_t colour, uint8_t ground, uint8_t alpha) {
  return static_cast<uint8_t>((colour * alpha + ground * (255 - alpha) + 127) / 255);
}

void drawCell(Canvas& canvas, Point box, const SheetCell& cell) {
  canvas.fill(box.x, box.y, kCellBox, kCellBox, kBoxGround);
  // The size limits come before the buffer check, and a cell failing any of these gets a note
  // instead, "no picture" if it has none of its own.
  if (cell.note.empty() && cell.width > 0 && cell.height > 0 && cell.width <= kCellBox && cell.height <= kCellBox &&
      cell.rgba.size() >= size_t{cell.width} * cell.height * 4) {
    const Point at = pictureOffsetOf(cell.width, cell.height);
    for (uint32_t y = 0; y < cell.height; ++y) {
      for (uint32_t x = 0; x < cell.width; ++x) {
        const uint8_t* p = cell.rgba.data() + (size_t{y} * cell.width + x) * 4;
        const uint8_t a = cell.opaque ? 255 : p[3];
        // Counted from the picture's own corner, so its first square is light wherever it sits in
        // the box.
        const Rgb ground = ((x / kCheckerSquare) + (y / kCheckerSquare)) % 2 ? kCheckerDark : kCheckerLight;
        canvas.put(box.x + at.x + x, box.y + at.y + y,
                   {over(p[0], ground.r, a), over(p[1], ground.g, a), over(p[2], ground.b, a)});
      }
    }
  } else {
    const std::string note = labelText(cell.note.empty() ? "no picture" : cell.note);
    const auto width = static_cast<uint32_t>(note.size()) * kGlyphWidth;
    // Twelve characters are 72 pixels wide and start at (128 - 72) / 2 = 28. The min keeps the
    // unsigned subtraction from wrapping.
    canvas.text(box.x + (kCellBox - std::min(width, kCellBox)) / 2, box.y + (kCellBox - kGlyphHeight) / 2, note,
                kNoteInk);
  }
  const uint32_t textY = box.y + kCellBox + kLabelTop;
  canvas.text(box.x, textY, labelText(cell.name), kNameInk);
  canvas.text(box.x, textY + kLabelLine, labelText(cell.facts), kFactsInk);
}

}  // namespace

Point cellBoxOf(size_t index) {
  const auto column = static_cast<uint32_t>(index % kCellsAcross), row = static_cast<uint32_t>(index / kCellsAcross);
  return {kSheetMargin + column * kCellPitchX, kSheetMargin + row * kCellPitchY};
}

Point pictureOffsetOf(uint32_t width, uint32_t height) {
  return {(kCellBox - std::min(width, kCellBox)) / 2, (kCellBox - std::min(height, kCellBox)) / 2};
}

Point sheetSizeOf(size_t cells) {
  // No cells still give a sheet with room for one, and fewer than 16 a narrower sheet.
  const size_t across = std::clamp<size_t>(cells, 1, kCellsAcross);
  // Rounds up: 17 cells give (17 + 15) / 16 = 2 rows.
  const size_t rows = std::max<size_t>(1, (cells + kCellsAcross - 1) / kCellsAcross);
  return {kSheetMargin + static_cast<uint32_t>(across) * kCellPitchX,
          kSheetMargin + static_cast<uint32_t>(rows) * kCellPitchY};
}

std::string labelText(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already shown as "?"
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  // Measured after the replacement, so in characters shown, not bytes: 22 become the first 20 and
  // "~".
  if (out.size() > kLabelCharacters) out = out.substr(0, kLabelCharacters - 1) + "~";
  return out;
}

SheetPicture composeSheet(std::span<const SheetCell> cells) {
  SheetPicture sheet;
  const Point size = sheetSizeOf(cells.size());
  sheet.width = size.x;
  sheet.height = size.y;
  sheet.rgb.resize(size_t{sheet.width} * sheet.height * 3);
  Canvas canvas(sheet);
  canvas.fill(0, 0, sheet.width, sheet.height, kSheetGround);
  for (size_t i = 0; i < cells.size() && i < kCellsPerSheet; ++i) drawCell(canvas, cellBoxOf(i), cells[i]);
  return sheet;
}

}  // namespace m8
