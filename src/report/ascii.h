#pragma once
// Letter case the way the program compares names and options: only the
// letters a-z and A-Z change; every other byte (UTF-8 included) stays.
#include <string>
#include <string_view>

namespace m8 {

std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);

}  // namespace m8
