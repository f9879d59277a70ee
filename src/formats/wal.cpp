/*
 * Writes the first four levels of an M8 file as a Quake 2 WAL texture and reads level 0 of such a
 * texture back. The header goes out first and already says where the levels start, so WriteWal's
 * loop must write exactly the bytes that walHeaderFor counted, in the same order. Pixels pass
 * through job.remap on the way out, so that table is built before the loop. Reading depends on
 * offset[0], which ReadWalHeader checks, and takes its palette from the program.
 */
#include "formats/wal.h"

#include <algorithm>
#include <limits>

#include "base/bytes.h"
#include "formats/adapters.h"
#include "formats/writer_steps.h"

namespace m8 {
namespace {

class WalReader : public HeaderReader<WalHeader, ReadWalHeader, ReadWalPixels> {
 public:
  ReadFailure readPalette(ByteSource&, Palette& palette) override {
    palette = ReadWalPalette();
    return {};
  }
  std::string incompleteMessage() const override {
    return "Could not decode WAL. WAL file may be wrong.";
  }
};

}  // namespace

WalHeader decodeWalHeader(std::span<const uint8_t, WAL_HEADER_SIZE> b) {
  WalHeader h;
  std::copy_n(b.begin(), 32, h.name.begin());
  h.width = static_cast<int32_t>(getLe32(b, 32));
  h.height = static_cast<int32_t>(getLe32(b, 36));
  for (int k = 0; k < WAL_LEVELS; ++k) {
    // The four offsets fill bytes 40 to 55: level 3 is at 40 + 4 * 3 = 52, and animName follows at
    // 56.
    h.offset[static_cast<size_t>(k)] = static_cast<int32_t>(getLe32(b, 40 + 4 * static_cast<size_t>(k)));
  }
  std::copy_n(b.begin() + 56, 32, h.animName.begin());
  h.flags = getLe32(b, 88);
  h.contents = getLe32(b, 92);
  h.value = getLe32(b, 96);
  return h;
}

// Must use the same positions as decodeWalHeader. The casts to unsigned keep the bits, so negative
// values survive a round trip.
WalHeaderBytes encodeWalHeader(const WalHeader& h) {
  WalHeaderBytes b{};
  std::copy(h.name.begin(), h.name.end(), b.begin());
  putLe32(b, 32, static_cast<uint32_t>(h.width));
  putLe32(b, 36, static_cast<uint32_t>(h.height));
  for (int k = 0; k < WAL_LEVELS; ++k) {
    putLe32(b, 40 + 4 * static_cast<size_t>(k), static_cast<uint32_t>(h.offset[static_cast<size_t>(k)]));
  }
  std::copy(h.animName.begin(), h.animName.end(), b.begin() + 56);
  putLe32(b, 88, h.flags);
  putLe32(b, 92, h.contents);
  putLe32(b, 96, h.value);
  return b;
}

std::array<uint8_t, 32> walName(const std::array<uint8_t, 32>& m8Name) {
  const auto dot = std::find(m8Name.begin(), m8Name.end(), uint8_t{'.'});
  if (dot == m8Name.end()) return m8Name;
  std::array<uint8_t, 32> name{};
  // The dot itself is kept: "wall.m8" becomes "wall." followed by zeros.
  std::copy(m8Name.begin(), dot + 1, name.begin());
  return name;
}

WalHeader walHeaderFor(const M8Header& m8) {
  WalHeader h;
  h.name = walName(m8.name);
  h.animName = walName(m8.animName);
  h.width = m8.width[0];
  h.height = m8.height[0];
  int64_t at = WAL_HEADER_SIZE;
  for (int k = 0; k < WAL_LEVELS; ++k) {
    // at is 64 bits wide, so the sum can pass the 32-bit limit and be caught here before the cast.
    // With levels of 64, 32, 16 and 8 pixels square the offsets are 100, 4196, 5220 and 5476.
    if (at > std::numeric_limits<int32_t>::max()) {
      throw IoError("the picture is too large for a WAL file");
    }
    h.offset[static_cast<size_t>(k)] = static_cast<int32_t>(at);
    at += int64_t{m8.width[k]} * m8.height[k];
  }
  h.flags = m8.flags;
  h.contents = m8.contents;
  h.value = m8.value;
  return h;
}

void WriteWal(WriteJob& job) {
  const M8Header& m8 = job.header;
  // All four levels are checked before the header is written, so a bad size leaves no output
  // behind.
  for (int k = 0; k < WAL_LEVELS; ++k) checkLevelSize(m8.width[k], m8.height[k]);
  const WalHeaderBytes head = encodeWalHeader(walHeaderFor(m8));
  job.output.write(head);

  nextStep(job, WriteStep::kPalette, "M8-RGB", "Q2-RGB");
  job.spinner.place();
  // A WAL file always holds Quake 2 palette indices, whatever -P says.
  BuildRemapTable(m8.palette, BuiltinPalette("Q2"), job.remap, &job.spinner);

  job.spinner.back();
  nextStep(job, WriteStep::kData, "8BPP", "8BPP");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data..");

  std::vector<uint8_t> row;
  for (int k = 0; k < WAL_LEVELS; ++k) {
    // The length of row sets how many bytes readAt is asked for, so it has to follow the width of
    // the level.
    row.resize(static_cast<size_t>(m8.width[k]));
    for (int32_t r = 0; r < m8.height[k]; ++r) {
      if (job.input.readAt(static_cast<uint64_t>(levelRowOffset(m8, k, r)), row) != row.size()) {
        throw ReadError("the file ends inside the picture data");
      }
      RemapPixels(job.remap, row);
      job.output.write(row);
      job.spinner.turn();
    }
  }
  job.spinner.back();
}

ReadFailure ReadWalHeader(ByteSource& in, WalHeader& header, PictureSize& size) {
  WalHeaderBytes bytes{};
  readPadded(in, 0, bytes);
  header = decodeWalHeader(bytes);
  // Signed, so that a negative offset compares as small and not as a huge number. Level 0 has its
  // own test against zero because ReadWalPixels starts there.
  const auto length = static_cast<int64_t>(in.size());
  const bool outside = std::any_of(header.offset.begin(), header.offset.end(),
                                   [&](int32_t off) { return off > length; });
  if (outside || header.offset[0] < 0) {
    return {"File is maybe not a valid Quake 2 MipMap (WAL)."};
  }
  size.width = header.width;
  size.height = header.height;
  return {};
}

Palette ReadWalPalette() { return BuiltinPalette("Q2"); }

void ReadWalPixels(ByteSource& in, const WalHeader& header, PictureSize size, ByteSink& out,
                   Spinner& spinner) {
  // The width is bounded because it sets the size of the row buffer. The height needs no upper
  // limit, as the loop ends where the file does.
  if (size.width <= 0 || size.height <= 0 || size.width > MAX_LEVEL_SIDE || header.offset[0] < 0) return;
  std::vector<uint8_t> row(static_cast<size_t>(size.width));
  const auto start = static_cast<uint64_t>(header.offset[0]);
  for (int64_t k = 0; k < size.height; ++k) {
    const uint64_t at = start + static_cast<uint64_t>(k) * row.size();
    if (in.readAt(at, row) != row.size()) return;
    out.write(row);
    spinner.turn();
  }
}

const PictureWriter& walWriter() { return writerOf<WriteWal>(); }

std::unique_ptr<PictureReader> makeWalReader() { return std::make_unique<WalReader>(); }

}  // namespace m8
