#pragma once
// Letter case the way the program compares names and options: only the
// letters a-z and A-Z change; every other byte (UTF-8 included) stays.
#include <string>
#include <string_view>

namespace m8 {

constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);

}  // namespace m8
