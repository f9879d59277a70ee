#pragma once
// Palettes, the built-in Quake 2 palette and nearest-colour remapping.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "texture/m8_header.h"

namespace m8 {

class Spinner;

using RemapTable = std::array<int16_t, 256>;

// The built-in palette of that name ("Q2"), decoded from its text form.
// Any other name gives an all-black palette.
Palette BuiltinPalette(std::string_view name);
// The built-in Quake 2 palette as 1536 hexadecimal digits.
std::string_view PaletteText();

// Fills `table` so that entry s holds the index of the target colour nearest
// to source colour s (sum of absolute channel differences, lowest index on a
// tie, exact matches first). Turns `spinner` once per source entry when given.
void BuildRemapTable(const Palette& source, const Palette& target, RemapTable& table,
                     Spinner* spinner);
// Maps every byte through the table, in place.
void RemapPixels(const RemapTable& table, std::span<uint8_t> pixels);

}  // namespace m8
