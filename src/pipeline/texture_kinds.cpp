/*
 * Holds the fixed table of texture kinds and the two linear searches over it, one by header
 * version and one by -M code. Callers get a view, pointer or reference into static constant data,
 * so it stays valid for the whole run and needs no freeing.
 */
#include "pipeline/texture_kinds.h"

#include "texture/m32_header.h"
#include "texture/m8_header.h"

namespace m8 {
namespace {

// The first is the default; the -M options are tested in this order.
constexpr TextureKind kKinds[] = {
    {.version = M8_VERSION_8BIT,
     .optionCode = 8,
     .usageName = "Heretic II MipMap ",
     .extension = "M8",
     .name = "Heretic II MipMap",
     .bits = "8 ",
     .logTag = "MipMap8",
     .nameSize = M8_NAME_SIZE,
     .headerSize = M8_HEADER_SIZE,
     .extract = ExtractM8,
     .create = CreateM8},
    {.version = M32_VERSION,
     .optionCode = 32,
     .usageName = "Heretic II MipMap 32 ",
     .extension = "M32",
     .name = "Heretic II MipMap M32",
     .bits = "32 ",
     .logTag = "MipMap32",
     .nameSize = M32_NAME_SIZE,
     .headerSize = M32_HEADER_SIZE,
     .extract = ExtractM32,
     .create = CreateM32},
};

}  // namespace

std::span<const TextureKind> textureKinds() { return kKinds; }

const TextureKind* textureKindOfVersion(int32_t version) {
  for (const TextureKind& kind : kKinds) {
    if (kind.version == version) return &kind;
  }
  return nullptr;
}

// Falls back to the 8-bit row for an unknown code, so the caller cannot tell a default from a real
// -M8.
const TextureKind& createdKind(int optionCode) {
  for (const TextureKind& kind : kKinds) {
    if (kind.optionCode == optionCode) return kind;
  }
  return kKinds[0];
}

}  // namespace m8
