#include "pipeline/naming.h"

#include "base/ascii.h"
#include "platform/path.h"

namespace m8 {

std::string_view bareName(std::string_view path) {
  return path.substr(directoryPartLength(path));
}

std::string outputPathFor(std::string_view inputPath, std::string_view extension) {
  return outputPathFor(inputPath, extension, !namesAreCaseSensitive());
}

std::string outputPathFor(std::string_view inputPath, std::string_view extension, bool capitalsAlways) {
  const size_t nameStart = inputPath.size() - bareName(inputPath).size();
  const size_t dot = inputPath.rfind('.');
  std::string base;
  bool capitals = capitalsAlways;
  if (dot == std::string_view::npos || dot < nameStart) {
    base = std::string(inputPath) + ".";
  } else {
    base = std::string(inputPath.substr(0, dot + 1));
    for (char c : inputPath.substr(dot + 1)) capitals |= (c >= 'A' && c <= 'Z');
  }
  return base + (capitals ? upperAscii(extension) : lowerAscii(extension));
}

}  // namespace m8
