#pragma once
// Windows BMP pictures in true colour: 24 bits (blue, green, red) or 32 bits
// a pixel, uncompressed, or 32 bits with bit masks of 8 bits a channel
// (compression 3), rows stored bottom-up (or top-down, for a negative
// height) and padded to 4 bytes, behind any of Windows' information headers.
// Read for new M32 files, and quantised for M8 files.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/bmp.h"
#include "formats/rgba.h"

namespace m8 {

// How many of a file's first bytes IsTrueColourBmp looks at.
constexpr size_t BMP_SIGNATURE_SIZE = 30;

// What the type detection tests: "BM", a Windows information header (40,
// 52, 56, 108 or 124 bytes) and 24 or 32 bits a pixel (bytes 0, 1, 14 to 17,
// 28 and 29).
bool IsTrueColourBmp(std::span<const uint8_t> headerBytes);

// What the reader's steps share: the header as read and the channels'
// places in a 32-bit pixel.
struct TrueColourBmp {
  BmpHeader header;
  bool topDown = false;  // a negative height: rows stored top row first
  bool masked = false;   // compression 3: the channels are where the masks say
  // Bit shift of red, green, blue and alpha in a 32-bit pixel; alpha -1 when
  // the picture has no alpha mask.
  std::array<int, 4> shift{16, 8, 0, -1};

  int bytesPerPixel() const { return header.bitsPerPixel / 8; }
  uint64_t rowStride() const;
};

ReadFailure ReadTrueColourBmpHeader(ByteSource& in, TrueColourBmp& bmp, PictureSize& size);
// Appends the rows as RGBA, top row first, one spinner turn per row; stops
// at the first row that is not wholly in the file. An uncompressed 32-bit
// picture is read twice: its fourth bytes are alpha only when one of them is
// not 0 (`alphaUsed`), else the picture is opaque. Memory: one row.
void ReadTrueColourBmpRows(ByteSource& in, const TrueColourBmp& bmp, PictureSize size, ByteSink& out,
                           Spinner* spinner, bool* alphaUsed = nullptr);

std::unique_ptr<RgbaReader> makeTrueColourBmpReader();

}  // namespace m8
