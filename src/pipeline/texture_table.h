#pragma once
// The listing of a run's textures (-F7) as a table: its columns, how each
// header field is written in a cell, the fields a texture has set, and
// the length of the animation each texture is a frame of.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texture/m32_header.h"
#include "texture/m8_header.h"

namespace m8 {

// What the listing read of one listed texture.
struct ListedTexture {
  std::string path;    // as typed: the file specification's folder (or archive) and the path below it
  std::string shown;   // what the report line shows: below the file specification's folder
  std::string kind;    // "M8", "M32"; "" when the file is no MipMap
  std::optional<M8Header> m8;   // the header read, when the kind has it
  std::optional<M32Header> m32;
  int ratios = 0;
  std::string frames;  // the animation's length; "?" where a name is not found; "" not animated
  std::string error;   // why the texture is damaged or was not read ("" when it is not)
  int64_t bytesRead = 0;  // of the file, for the run's input speed
};

// The name of the next frame, up to its first NUL ("" when there is none).
std::string animationNameOf(const ListedTexture& texture);

// The frames of the animation each texture starts, in the order given:
// its next frame is looked up as textures/<name>.m8 at the end of a
// listed path (at a folder's start, "/" or "\" alike, letter case
// ignored; the first listed wins), and so on until a texture comes again:
// the number of textures met. "?" when a name is not found, "" for a
// texture without an animation name.
std::vector<std::string> animationFrames(const std::vector<ListedTexture>& textures);

// The header row and the row of a texture, tab-separated, each ending in
// "\n". Every header field has its column: bit fields (flags, contents)
// as 8 hexadecimal digits, other whole numbers in decimal, floats as the
// shortest decimal that reads back to the same float, names and byte
// fields as the header text writes them (escaped). A kind's row leaves the
// other kind's fields empty, and a texture not read every field.
std::string tableHeaderRow();
std::string tableRow(const ListedTexture& texture);

// A cell of text as a spreadsheet must take it: one beginning with "+",
// "-", "=" or "@" gets a leading "'" (so "+0button3" is no formula), and
// tabs, line ends and other control bytes are written \xHH.
std::string textCell(std::string_view text);
// The shortest decimal that reads back to the same float ("inf", "-inf"
// and "nan" for those that are no number).
std::string floatCell(float value);

// The header fields a texture has set (not zero, not empty), in the order
// of the columns, as "field=value" with the value as its cell gives it;
// its own name, the level tables and the palette are not among them.
std::vector<std::string> setFields(const ListedTexture& texture);

}  // namespace m8
