#pragma once
// The readers a created texture's picture is read through: its format's
// own, or with -K the picture scaled to its original's size first
// (texture/scale.h), then made into the texture as any picture is.
#include <memory>
#include <string>

#include "formats/registry.h"

namespace m8 {

// Whether the picture can be scaled from `from` to `to` keeping its
// proportions: width x to.height = height x to.width.
bool sameProportions(PictureSize from, PictureSize to);

// The reader of an M32 file's picture: rgbaReaderOf(from) (formats/registry.h), its rows
// scaled to `to` unless `to` is empty (0 x 0).
std::unique_ptr<RgbaReader> rgbaReaderFor(const PictureFormat& from, PictureSize to);
// The reader of an M8 file's picture: the format's own, or, scaled to `to`
// (not empty), its RGBA rows scaled and then reduced to 256 colours. nullptr
// when this build has no reader for it (or, to scale, no quantiser).
std::unique_ptr<PictureReader> m8ReaderFor(const PictureFormat& from, PictureSize to);

}  // namespace m8
