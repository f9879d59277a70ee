/*
 * Both run the header's one-character version over a copy, byte by byte, so the length stays.
 */
#include "base/ascii.h"

namespace m8 {

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

}  // namespace m8
