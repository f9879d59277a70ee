#include "pipeline/naming.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii.h"
#include "files/originals.h"
#include "formats/registry.h"
#include "pipeline/outputs.h"
#include "pipeline/texture_kinds.h"
#include "platform/dir.h"
#include "platform/path.h"
#include "report/console.h"
#include "texture/header_text.h"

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

namespace {

// Whether an original lies at `stem` below the sources: the texture of
// that name with a kind's extension, or when the name holds a kind
// ("digit.m32") that very file.
bool namesOriginal(OriginalSources& originals, const std::string& stem) {
  std::vector<std::string> extensions;
  if (kindOfName(stem)) {
    extensions.emplace_back();
  } else {
    for (const TextureKind& kind : textureKinds()) extensions.push_back("." + lowerAscii(kind.extension));
  }
  const std::vector<std::string_view> views(extensions.begin(), extensions.end());
  return originals.find(stem, views).status != OriginalLookup::Status::kNotFound;
}

// The folders a path's folder may stand for below the sources, longest
// first: its folders as typed ("/" after each), without a drive, from the
// last "." or ".." on (a tail never climbs out of the output folder), each
// shorter by its first folder, down to none.
std::vector<std::string> folderTails(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && directoryPartLength(path.substr(0, 2)) == 2) path.remove_prefix(2);
  std::vector<std::string_view> folders;
  const std::string_view folderPart = path.substr(0, directoryPartLength(path));
  for (size_t i = 0; i < folderPart.size();) {
    size_t end = i;
    while (end < folderPart.size() && !isPathSeparator(folderPart[end])) ++end;
    const std::string_view element = folderPart.substr(i, end - i);
    if (element == "." || element == "..") {
      folders.clear();
    } else if (!element.empty()) {
      folders.push_back(element);
    }
    i = end + 1;
  }
  std::vector<std::string> tails;
  for (size_t from = 0; from <= folders.size(); ++from) {
    std::string tail;
    for (size_t k = from; k < folders.size(); ++k) tail += std::string(folders[k]) + "/";
    tails.push_back(std::move(tail));
  }
  return tails;
}

// For each picture, the folder below the sources its folder stands for
// (see nameOutputs), "/" at its end unless it is "".
std::vector<std::string> gameFolders(const std::vector<NamingInput>& inputs, OriginalSources& originals) {
  std::vector<std::string> folders(inputs.size());
  // A folder as typed with its folder below the file specification's: one such
  // folder, one answer.
  std::unordered_map<std::string, std::optional<std::string>> found;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const NamingInput& input = inputs[i];
    const std::string below(input.below.substr(0, directoryPartLength(input.below)));
    const std::string key = input.path.substr(0, directoryPartLength(input.path)) + '\n' + below;
    std::optional<std::string>& folder = found[key];
    if (folder) continue;
    const std::string stem(withoutExtension(bareName(input.below)));
    if (namesOriginal(originals, below + stem)) {
      folder = below;
      continue;
    }
    for (const std::string& tail : folderTails(input.path)) {
      if (tail != below && namesOriginal(originals, tail + stem)) {
        folder = tail;
        break;
      }
    }
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    const NamingInput& input = inputs[i];
    const std::string below(input.below.substr(0, directoryPartLength(input.below)));
    const std::optional<std::string>& folder =
        found[input.path.substr(0, directoryPartLength(input.path)) + '\n' + below];
    folders[i] = folder ? *folder : below;
  }
  return folders;
}

// The kind of texture whose header text the picture at `path` holds, when
// one is there before the run: a file, or an entry of the archive the run
// updates; nullptr when there is none, or no such text can be read.
const TextureKind* kindOfPicture(const std::string& path, PictureText (*pictureText)(ByteSource&),
                                 const RunOutputs& outputs) {
  std::unique_ptr<InputFile> picture;
  std::string reason;
  if (PakOutput* archive = outputs.archive()) {
    picture = archive->olderEntry(outputs.entryName(path));
  } else if (pathKindOf(path) == PathKind::kFile) {
    picture = InputFile::open(path, &reason);
  }
  if (!picture) return nullptr;
  try {
    const PictureText text = pictureText(*picture);
    HeaderText fields;
    if (!text.found || !decodeHeaderText(text.text, &fields).empty()) return nullptr;
    return textureKindOfVersion(fields.version);
  } catch (const IoError&) {
    return nullptr;
  }
}

}  // namespace

std::string OutputName::texturePath(const TextureKind& kind) const {
  if (namedKind == &kind) return std::string(withoutExtension(place));
  return outputPathFor(place, kind.extension);
}

std::string OutputName::gamePath(const TextureKind& kind) const {
  if (namedKind == &kind) return std::string(withoutExtension(gameBelow));
  return outputPathFor(gameBelow, kind.extension);
}

std::string OutputName::originalStem() const { return std::string(withoutExtension(gameBelow)); }

std::string replacementPath(std::string_view gamePath, int replacement) {
  return (replacement == 1 ? "HDTextures/" : "") + std::string(withoutExtension(gamePath)) + ".png";
}

std::vector<OutputName> nameOutputs(const std::vector<NamingInput>& inputs, const NamingRun& run,
                                    const RunOutputs& outputs) {
  std::vector<OutputName> names(inputs.size());
  std::vector<std::string> folders;
  if (run.toTexture && run.originals) folders = gameFolders(inputs, *run.originals);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const NamingInput& input = inputs[i];
    OutputName& name = names[i];
    name.gameBelow = folders.empty() ? input.below : folders[i] + std::string(bareName(input.below));
    name.place = outputs.placeOf(input.path, name.gameBelow);
    // The report shows the part below the output's folder, or beside the
    // input the part below the file specification's.
    const size_t shown = outputs.besideInputs() ? input.below.size() : name.gameBelow.size();
    name.belowFrom = name.place.size() - std::min(name.place.size(), shown);
    name.reads = nameKey(input.path);
    if (run.toTexture) {
      name.namedKind = kindOfName(withoutExtension(name.place));
      if (run.replacement != 0) {
        // The texture's path in the game, whichever kind its original is: only the stem counts.
        const std::string texture = name.namedKind ? name.originalStem() : name.originalStem() + ".m8";
        name.replacement = outputs.placeOf(input.path, replacementPath(texture, run.replacement));
        name.writes.push_back(nameKey(name.replacement));
        continue;
      }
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
  std::unordered_set<std::string> m32Pictures;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (kindOfName(inputs[i].path) == m32) m32Pictures.insert(names[i].writes.front());
  }
  const auto keepKind = [&](OutputName& name) {
    name.keepsKind = true;
    // The extension in the letter case the usual name has.
    name.picturePath = name.place + name.picturePath.substr(name.picturePath.size() - run.pictureExtension.size() - 1);
    name.writes = {nameKey(name.picturePath)};
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    OutputName& name = names[i];
    const TextureKind* kind = kindOfName(inputs[i].path);
    if (kind == m32 && m8Pictures.count(name.writes.front()) > 0) {
      keepKind(name);
      continue;
    }
    if (!run.pictureText || (kind != m8 && kind != m32)) continue;
    // A picture of the other kind there before the run.
    const TextureKind* there = kindOfPicture(name.picturePath, run.pictureText, outputs);
    if (kind == m32 && there == m8) {
      keepKind(name);
      name.m8PictureThere = true;
    } else if (kind == m8 && there == m32 && m32Pictures.count(name.writes.front()) == 0) {
      const std::string shown =
          displayName(outputs.archive() ? name.picturePath : name.picturePath.substr(name.belowFrom));
      const std::string stem(withoutExtension(shown));
      name.refusal = "An M32 file's picture is there as " + shown + ": convert the M8 and M32 files in one run, " +
                     "which names the M32 file's picture " + stem + ".m32" + shown.substr(stem.size()) + ".";
    }
  }
  return names;
}

}  // namespace m8
