#include "pipeline/texture_kinds.h"

#include "texture/m8_header.h"

namespace m8 {
namespace {

constexpr TextureKind kKinds[] = {
    {.version = M8_VERSION_8BIT,
     .name = "Heretic II MipMap",
     .bits = "8 ",
     .logTag = "MipMap8",
     .extract = ExtractM8,
     .create = CreateM8},
};

}  // namespace

std::span<const TextureKind> textureKinds() { return kKinds; }

const TextureKind* textureKindOfVersion(int32_t version) {
  for (const TextureKind& kind : kKinds) {
    if (kind.version == version) return &kind;
  }
  return nullptr;
}

const TextureKind& createdKind() { return kKinds[0]; }

}  // namespace m8
