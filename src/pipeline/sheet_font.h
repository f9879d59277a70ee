#pragma once
// The bitmap font of the contact sheets' labels: the printable ASCII
// characters, 6 x 10 pixels each (the X11 misc-fixed font, public domain),
// generated into sheet_font.cpp by scripts/make-sheet-font.py.
#include <array>
#include <cstdint>

namespace m8 {

inline constexpr int kGlyphWidth = 6;
inline constexpr int kGlyphHeight = 10;
inline constexpr char kFirstGlyph = ' ';
inline constexpr int kGlyphCount = 95;  // ' ' to '~'

// A glyph's rows, top first; bit 5 is the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphHeight>;
const std::array<Glyph, kGlyphCount>& sheetGlyphs();

}  // namespace m8
