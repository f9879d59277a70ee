#pragma once
// The header fields of an M8 or M32 file as readable text, so that a
// picture can carry them (a PNG text chunk) and give them back bit for bit.
//
// One field a line: its name, one blank, its value. 32-bit words and
// floats are the 8 hex digits of their bits, optionally followed by a
// blank and up to kHeaderTextDecimal characters (a decimal for the eye),
// which reading ignores. Byte
// strings run up to their last non-NUL byte; every byte outside 0x20-0x7E,
// the backslash, and a blank that would end the line are written \xHH.
// Every field but the level sizes and offsets is there (the palette of an
// M8 travels as the picture's own), "version" first: it names the kind.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "texture/m32_header.h"
#include "texture/m8_header.h"

namespace m8 {

// The keyword of the PNG text chunk that holds the text.
inline constexpr const char* kHeaderTextKeyword = "Heretic II MipMap header";

// The longest text read. The longest a header gives is about 3.5 kB (five
// 128-byte names and the 80 reserved bytes, every byte escaped); a longer
// one is refused before anything else is done with it.
inline constexpr size_t kHeaderTextMaxSize = 16384;
inline constexpr size_t kHeaderTextDecimal = 24;
// Why a text over kHeaderTextMaxSize is refused.
std::string headerTextTooLong();

std::string encodeHeaderText(const M8Header& header);
std::string encodeHeaderText(const M32Header& header);

// A byte string of a header as the text writes it: up to its last non-NUL
// byte, with the escapes above.
std::string escapeBytes(std::span<const uint8_t> bytes);

// The fields a text gave: an M8 header's (version 2: name, animName,
// flags, contents, value) or an M32 header's (version 4: all but the level
// tables). Level tables and the M8 palette stay zero.
struct HeaderText {
  int32_t version = 0;
  M8Header m8;
  M32Header m32;
};

// "" with *out filled, or what is wrong, naming the field
// ("field flags: its value is not 8 hex digits"). Blank lines and a line
// end of CR LF are accepted; every field must be there once; a text over
// kHeaderTextMaxSize is refused whole.
std::string decodeHeaderText(std::string_view text, HeaderText* out);

// The fields both kinds of header have, as a text or original gave them:
// the names up to their first NUL.
struct SharedFields {
  std::string name;
  std::string animName;
  uint32_t flags = 0;
  uint32_t contents = 0;
  uint32_t value = 0;
};
SharedFields sharedFieldsOf(const M8Header& header);
SharedFields sharedFieldsOf(const M32Header& header);

}  // namespace m8
