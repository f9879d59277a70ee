#pragma once
// UTF-8, one code point at a time: the text the program shows and the names
// the systems hand over.
#include <cstdint>
#include <string>
#include <string_view>

namespace m8 {

// Decodes the code point at s[i] and advances i past it. A byte that does
// not start a valid, shortest-form sequence gives -1 and advances one byte.
int32_t decodeUtf8(std::string_view s, size_t& i);
void appendUtf8(std::string& out, char32_t cp);

}  // namespace m8
