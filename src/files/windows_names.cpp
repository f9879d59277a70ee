/*
 * Tests one path element against the names Windows cannot use and words the reason for the first
 * rule it breaks. The helpers cut an element down to its device stem and compare that with the
 * device names. Nothing is kept between calls, and an empty element passes every test.
 */
#include "files/windows_names.h"

#include "base/ascii.h"

namespace m8 {
namespace {

// Only text is folded, so upperName must already be in capitals or its letters can never match.
bool sameUpper(std::string_view text, std::string_view upperName) {
  if (text.size() != upperName.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (upperAscii(text[i]) != upperName[i]) return false;
  }
  return true;
}

// The part Windows compares with the devices' names: up to the first dot,
// without the blanks before it.
std::string_view deviceStem(std::string_view element) {
  // Without a dot, find gives npos and substr keeps the whole element; "nul.tar.gz" gives "nul".
  std::string_view stem = element.substr(0, element.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return stem;
}

bool isDeviceName(std::string_view stem) {
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (sameUpper(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view port = stem.substr(0, 3);
  if (!sameUpper(port, "COM") && !sameUpper(port, "LPT")) return false;
  // A plain digit must stand alone here, so COM1 is a device while COM0 and COM10 are not.
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // Windows counts the superscript digits ¹ ² ³ (UTF-8 C2 B9, C2 B2, C2 B3) as digits.
  for (std::string_view superscript : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    if (number == superscript) return true;
  }
  return false;
}

}  // namespace

std::string windowsNameFault(std::string_view element) {
  for (char c : element) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 1 && u <= 31) return "its name holds a control code, which Windows does not allow in a name";
  }
  if (element.find(':') != std::string_view::npos) return "its name holds a colon (an NTFS stream)";
  if (const size_t at = element.find_first_of("<>\"|?*"); at != std::string_view::npos) {
    return "its name holds \"" + std::string(1, element[at]) + "\", which Windows does not allow in a name";
  }
  // Tested before the trailing dot and blank, so "nul." is reported as a device.
  if (isDeviceName(deviceStem(element))) {
    return "\"" + std::string(element) + "\" is a device's name on Windows";
  }
  if (!element.empty() && element.back() == '.') {
    return "\"" + std::string(element) + "\" ends in a dot, which Windows drops";
  }
  if (!element.empty() && element.back() == ' ') {
    return "\"" + std::string(element) + "\" ends in a blank, which Windows drops";
  }
  return {};
}

}  // namespace m8
