#pragma once
// The texture kinds the program converts, one row each: how a file of the
// kind is recognised and reported, and the pipelines that take it to a
// picture and make it from one. The batch loop reads this table.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/file.h"
#include "formats/registry.h"
#include "pipeline/pipeline.h"

namespace m8 {

struct TextureKind {
  int32_t version = 0;         // the first word of its header
  int optionCode = 0;          // -M code that makes files of this kind (-M8, -M32)
  std::string_view usageName{};  // its -M line in the help: the name before the extension
  std::string_view extension{};  // of its files, in capitals
  std::string_view name{};     // the output format line of the pictures-to-texture direction
  std::string_view bits{};     // before "bpp" in the Checking and output format lines ("8 ")
  std::string_view logTag{};   // the log line's "tag=name" when an input is of this kind
  size_t nameSize = 0;         // the bytes of its name fields: the longest name a texture made gets
  size_t headerSize = 0;       // the bytes of its header, before its first level
  Outcome (*extract)(const std::string& path, InputFile& input, RunContext& run) = nullptr;
  Outcome (*create)(const PictureFormat& from, const std::string& path, InputFile& input,
                    RunContext& run, const TextureFields& fields) = nullptr;
};

std::span<const TextureKind> textureKinds();
// The kind whose header starts with this version word; nullptr for none.
const TextureKind* textureKindOfVersion(int32_t version);
// The kind the pictures-to-texture direction makes: that of the -M code
// (the first kind, M8, when no kind has it).
const TextureKind& createdKind(int optionCode);

}  // namespace m8
