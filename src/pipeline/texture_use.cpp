/*
 * Sorts a texture by its path: the path is lowered, cut at either slash, and its folders are
 * tested before the file name. A "textures" folder at any depth wins over "pics" or "book", and
 * the "_i" ending counts only when none of these is found.
 */
#include "pipeline/texture_use.h"

#include <vector>

#include "base/ascii.h"

namespace m8 {

TextureUse textureUseOf(std::string_view gamePath) {
  std::vector<std::string> elements(1);
  for (char c : lowerAscii(gamePath)) {
    if (c == '/' || c == '\\') {
      // A new element starts only after a non-empty one, so leading or doubled slashes add no
      // empty folders.
      if (!elements.back().empty()) elements.emplace_back();
    } else {
      elements.back() += c;
    }
  }
  if (elements.back().empty()) elements.pop_back();
  if (elements.empty()) return TextureUse::kAnySize;
  const std::string name = elements.back();
  elements.pop_back();
  for (const std::string& folder : elements) {
    if (folder == "textures") return TextureUse::kWorld;
  }
  for (const std::string& folder : elements) {
    if (folder == "pics" || folder == "book") return TextureUse::kInterface;
  }
  const size_t dot = name.rfind('.');
  const std::string_view stem = std::string_view(name).substr(0, dot == std::string::npos ? name.size() : dot);
  return stem.ends_with("_i") ? TextureUse::kInterface : TextureUse::kAnySize;
}

std::string gamePathOf(const OriginalPlace& place) {
  return place.sourceName.empty() ? place.below : place.sourceName + "/" + place.below;
}

}  // namespace m8
