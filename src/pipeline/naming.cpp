#include "pipeline/naming.h"

#include <unordered_set>

#include "base/ascii.h"
#include "formats/registry.h"
#include "pipeline/outputs.h"
#include "pipeline/texture_kinds.h"
#include "platform/path.h"

namespace m8 {

std::string_view bareName(std::string_view path) {
  return path.substr(directoryPartLength(path));
}

std::string_view withoutExtension(std::string_view path) {
  const size_t nameStart = path.size() - bareName(path).size();
  const size_t dot = path.rfind('.');
  return dot == std::string_view::npos || dot < nameStart ? path : path.substr(0, dot);
}

std::string outputPathFor(std::string_view inputPath, std::string_view extension) {
  const std::string_view base = withoutExtension(inputPath);
  bool capitals = false;
  if (base.size() < inputPath.size()) {
    for (char c : inputPath.substr(base.size() + 1)) capitals |= (c >= 'A' && c <= 'Z');
  }
  return std::string(base) + "." + (capitals ? upperAscii(extension) : lowerAscii(extension));
}

const TextureKind* kindOfName(std::string_view name) {
  for (const TextureKind& kind : textureKinds()) {
    if (hasExtension(name, kind.extension)) return &kind;
  }
  return nullptr;
}

std::string nameKey(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  size_t i = 0;
  // A leading separator (a root) stays; elsewhere an element that is empty or "." goes.
  if (!path.empty() && isPathSeparator(path[0])) {
    key += '/';
    i = 1;
  }
  while (i <= path.size()) {
    size_t end = i;
    while (end < path.size() && !isPathSeparator(path[end])) ++end;
    const std::string_view element = path.substr(i, end - i);
    if (!element.empty() && element != ".") {
      if (!key.empty() && key.back() != '/') key += '/';
      key += lowerAscii(element);
    }
    i = end + 1;
  }
  return key;
}

std::string OutputName::texturePath(const TextureKind& kind) const {
  if (namedKind == &kind) return std::string(withoutExtension(place));
  return outputPathFor(place, kind.extension);
}

std::string OutputName::gamePath(const TextureKind& kind) const {
  if (namedKind == &kind) return std::string(withoutExtension(gameBelow));
  return outputPathFor(gameBelow, kind.extension);
}

std::string OutputName::originalStem() const { return std::string(withoutExtension(gameBelow)); }

std::vector<OutputName> nameOutputs(const std::vector<NamingInput>& inputs, const NamingRun& run,
                                    const RunOutputs& outputs) {
  std::vector<OutputName> names(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const NamingInput& input = inputs[i];
    OutputName& name = names[i];
    name.gameBelow = input.below;
    name.place = outputs.placeOf(input.path, name.gameBelow);
    name.belowFrom = name.place.size() - std::min(name.place.size(), name.gameBelow.size());
    name.reads = nameKey(input.path);
    if (run.toTexture) {
      name.namedKind = kindOfName(withoutExtension(name.place));
      for (const TextureKind& kind : textureKinds()) {
        if (!run.typedKind || run.typedKind == &kind) name.writes.push_back(nameKey(name.texturePath(kind)));
      }
    } else if (!run.pictureExtension.empty()) {
      name.picturePath = outputPathFor(name.place, run.pictureExtension);
      name.writes.push_back(nameKey(name.picturePath));
    }
  }
  if (run.toTexture || run.pictureExtension.empty()) return names;

  // NAME.m8 and NAME.m32 would both make NAME.png: the M32 file's picture
  // keeps its kind in its name, NAME.m32.png, which makes an M32 file again
  // on the way back. Told by where the pictures land, so the pair is one
  // however its files are listed: side by side, in two folders of one
  // output folder's tree, loose and in an archive.
  const TextureKind* m8 = textureKindOfVersion(M8_VERSION_8BIT);
  const TextureKind* m32 = textureKindOfVersion(M32_VERSION);
  std::unordered_set<std::string> m8Pictures;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (kindOfName(inputs[i].path) == m8) m8Pictures.insert(names[i].writes.front());
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    OutputName& name = names[i];
    if (kindOfName(inputs[i].path) != m32 || m8Pictures.count(name.writes.front()) == 0) continue;
    name.keepsKind = true;
    // The extension in the letter case the usual name has.
    name.picturePath = name.place + name.picturePath.substr(name.picturePath.size() - run.pictureExtension.size() - 1);
    name.writes = {nameKey(name.picturePath)};
  }
  return names;
}

}  // namespace m8
