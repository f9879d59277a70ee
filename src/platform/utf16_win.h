#pragma once
// Text at the Windows boundary: the program works in UTF-8, the system in
// UTF-16. Names the system holds that are not valid UTF-16 (a lone
// surrogate) still come back to the same name: such a surrogate is carried
// in UTF-8 as its own three-byte sequence (the "WTF-8" form).
#include <string>
#include <string_view>

namespace m8 {

// UTF-8 to UTF-16. A byte that does not begin a valid sequence becomes
// U+FFFD; a three-byte sequence for a surrogate gives that surrogate.
std::wstring toUtf16(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes its own three-byte sequence.
std::string toUtf8(std::wstring_view utf16);

// A path as the system calls take it: UTF-16, and a path too long for the
// ordinary form (260 characters with its folders) in the "\\?\" form, made
// absolute, with "\" between all its folders, as that form needs.
std::wstring toSystemPath(std::string_view utf8Path);
// The "\\?\" form of an absolute path of "\" separators (tested alone).
std::wstring extendedForm(std::wstring_view absolutePath);

// Turns UTF-8 arriving in pieces into UTF-16: a sequence cut between two
// pieces is kept back until the rest comes.
class Utf8Decoder {
 public:
  std::wstring decode(std::string_view piece);
  // What is held back, as U+FFFD (nothing more is coming).
  std::wstring finish();

 private:
  std::string pending_;
};

}  // namespace m8
