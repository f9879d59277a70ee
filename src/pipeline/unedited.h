#pragma once
// An original texture (-T): its header, checked as extraction checks it,
// and whether a picture shows its full-size level unchanged.
#include <memory>
#include <string>

#include "files/io.h"
#include "formats/registry.h"
#include "texture/header_text.h"

namespace m8 {

struct OriginalTexture {
  HeaderText header;  // version 2 (m8) or 4 (m32), level tables included
  int levels = 0;
  int32_t width = 0;   // of its full-size level
  int32_t height = 0;
};

// "" with *out filled, or why the original cannot be taken ("it holds no
// ratio", "ratio 1:3 lies outside the file"). `kindVersion` is the version
// its extension names. Bytes after its last level do not count.
std::string readOriginal(ByteSource& in, int32_t kindVersion, OriginalTexture* out);

// Whether the picture (read as `from`, from its start) is the original's
// full-size level: the same size and every pixel's colour the same, an M8
// original's alpha taken as 255. False as well when the picture cannot be
// read whole; its reader then says why in the conversion that follows.
bool showsOriginal(const PictureFormat& from, ByteSource& picture, const OriginalTexture& original,
                   ByteSource& originalBytes);

// Whether the original's full-size level has a pixel that is not opaque
// (an M8's never has: the game draws it opaque). False when it cannot be read.
bool hasTransparentPixel(const OriginalTexture& original, ByteSource& originalBytes);

// Whether every pixel of the picture (read as `from`, from its start) is
// opaque; false as well when it cannot be read whole.
bool isOpaque(const PictureFormat& from, ByteSource& picture);

}  // namespace m8
