#pragma once
// Replacement pictures (-D1, -D2): an edited picture of a game texture
// becomes the PNG that the ports which show upscaled textures read in the
// texture's place, while the original file stays for its size: with -D1
// HDTextures/<the original's game path without its last extension>.png
// (the remastered port's), with -D2 <game path without its last
// extension>.png (the Quake 2-family ports'). No texture file is made.
#include <string>
#include <string_view>

#include "files/file.h"
#include "formats/registry.h"
#include "pipeline/pipeline.h"
#include "pipeline/unedited.h"

namespace m8 {

// The original (found with -T) a replacement stands in for.
struct ReplacedOriginal {
  const OriginalTexture& texture;
  ByteSource& bytes;
  const OriginalPlace& place;
  std::string shown;     // where it is, as the report names it
  std::string usePath;   // the path that tells its use (gamePathOf)
  // For an M8: its M32 twin of the same name among the sources (as shown),
  // whose picture makes the one replacement of both; "" when there is none.
  std::string m32Twin;
};

// Whether a picture of `width` x `height` may replace an original of
// `originalWidth` x `originalHeight`: the same aspect ratio and at least its size.
bool fitsOriginal(int64_t width, int64_t height, int64_t originalWidth, int64_t originalHeight);

// Writes the replacement of the picture at `path` (recognised as `from`)
// for its original: the picture's pixels exactly, as an 8-bit RGB PNG, or
// RGBA when a pixel is not opaque, with `headerText` (the picture's MipMap
// header text, or the original's fields when it carries none). An
// unedited picture (as with -C) and the M8 of a pair are left out; a
// picture of another aspect ratio than its original's, or smaller, is refused.
Outcome CreateReplacement(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run,
                          const ReplacedOriginal& original, const std::string& headerText);

}  // namespace m8
