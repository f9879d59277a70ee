#pragma once
// Quake 2 mip-mapped textures (WAL): a 100-byte header and four levels of
// pixel indices into the Quake 2 palette; the file holds no palette.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/format.h"

namespace m8 {

constexpr int WAL_HEADER_SIZE = 100;
constexpr int WAL_LEVELS = 4;

struct WalHeader {
  std::array<uint8_t, 32> name{};
  int32_t width = 0;
  int32_t height = 0;
  std::array<int32_t, WAL_LEVELS> offset{};
  std::array<uint8_t, 32> animName{};
  uint32_t flags = 0;
  uint32_t contents = 0;
  uint32_t value = 0;
};

using WalHeaderBytes = std::array<uint8_t, WAL_HEADER_SIZE>;

WalHeader decodeWalHeader(std::span<const uint8_t, WAL_HEADER_SIZE> bytes);
WalHeaderBytes encodeWalHeader(const WalHeader& header);
// A WAL name field from an M8 name field: the bytes up to and including the
// first ".", zero-padded, or all 32 bytes when there is no ".".
std::array<uint8_t, 32> walName(const std::array<uint8_t, 32>& m8Name);
// The header for levels 0 to 3 of the M8 file, stored one after the other.
// Throws IoError when the levels do not fit in a WAL file's 32-bit offsets.
WalHeader walHeaderFor(const M8Header& m8);

// Writes levels 0 to 3 of the M8 file, remapped to the Quake 2 palette.
void WriteWal(WriteJob& job);

// Checks that the level offsets lie within the file.
ReadFailure ReadWalHeader(ByteSource& in, WalHeader& header, PictureSize& size);
// The Quake 2 palette: the pixels of a WAL file index into it.
Palette ReadWalPalette();
// Appends the rows of level 0; stops at the first row that the file does not hold whole.
void ReadWalPixels(ByteSource& in, const WalHeader& header, PictureSize size, ByteSink& out,
                   Spinner& spinner);

const PictureWriter& walWriter();
std::unique_ptr<PictureReader> makeWalReader();

}  // namespace m8
