#pragma once
// The header text of a MipMap as a PNG carries it: a text chunk (tEXt,
// zTXt or iTXt, before or after the pixel data) of the keyword
// kHeaderTextKeyword.
#include <string>

#include "files/io.h"

namespace m8 {

struct PictureText {
  bool found = false;
  std::string text;   // the chunk's text, when found
  std::string error;  // why the chunk cannot be read; "" when it can, or when there is none
};

// Looks for the chunk in a PNG file; the rest of the file is left to the
// picture's reader. Two such chunks, or one that is damaged (its CRC, its
// compressed text), give an error.
PictureText ReadPngHeaderText(ByteSource& in);

}  // namespace m8
