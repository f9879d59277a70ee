#pragma once
// Portable Network Graphics pictures written from MipMaps: an M8 level as
// an 8-bit indexed PNG (colour type 3) with a 256-entry palette, an M32
// level as an 8-bit RGBA PNG (colour type 6), one row in memory at a time.
#include "formats/format.h"
#include "formats/rgba.h"

namespace m8 {

// Writes level job.ratioIndex of the M8 file as a PNG: signature and IHDR,
// then PLTE (the M8 palette, or the Quake 2 palette with the pixels
// remapped when job.paletteConvert is 2), then the rows top to bottom, one
// row in memory at a time. Throws IoError when the output cannot be written.
void WritePng(WriteJob& job);
const PictureWriter& pngWriter();

// Writes level job.level of an M32 file as an 8-bit RGBA PNG (colour type
// 6), exactly, one row in memory at a time.
void WritePngRgba(M32WriteJob& job);
const RgbaWriter& pngRgbaWriter();

}  // namespace m8
