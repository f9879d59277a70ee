#include "formats/wal.h"

#include <algorithm>
#include <limits>

namespace m8 {
namespace {

uint32_t get32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void put32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void stepDone(WriteJob& job, std::initializer_list<Run> caption, std::initializer_list<Run> detail) {
  Console& con = job.console;
  if (job.infoLevel == 0) {
    con.write(kWhite, "■");
    return;
  }
  con.write(kLightGreen, "Ok");
  con.newline();
  writeRuns(con, caption);
  if (job.infoLevel == 2) writeRuns(con, detail);
}

class WalWriter : public PictureWriter {
 public:
  void write(WriteJob& job) const override { WriteWal(job); }
};

class WalReader : public PictureReader {
 public:
  ReadFailure readHeader(ByteSource& in, PictureSize& size) override {
    return ReadWalHeader(in, header_, size);
  }
  ReadFailure readPalette(ByteSource&, Palette& palette) override {
    palette = ReadWalPalette();
    return {};
  }
  void readPixels(ByteSource& in, PictureSize size, ByteSink& out, Spinner& spinner) override {
    ReadWalPixels(in, header_, size, out, spinner);
  }
  std::string incompleteMessage() const override {
    return "Could not decode WAL. WAL file may be wrong.";
  }

 private:
  WalHeader header_;
};

}  // namespace

WalHeader decodeWalHeader(std::span<const uint8_t, WAL_HEADER_SIZE> b) {
  WalHeader h;
  std::copy_n(b.begin(), 32, h.name.begin());
  h.width = static_cast<int32_t>(get32(b, 32));
  h.height = static_cast<int32_t>(get32(b, 36));
  for (int k = 0; k < WAL_LEVELS; ++k) {
    h.offset[static_cast<size_t>(k)] = static_cast<int32_t>(get32(b, 40 + 4 * static_cast<size_t>(k)));
  }
  std::copy_n(b.begin() + 56, 32, h.animName.begin());
  h.flags = get32(b, 88);
  h.contents = get32(b, 92);
  h.value = get32(b, 96);
  return h;
}

WalHeaderBytes encodeWalHeader(const WalHeader& h) {
  WalHeaderBytes b{};
  std::copy(h.name.begin(), h.name.end(), b.begin());
  put32(b, 32, static_cast<uint32_t>(h.width));
  put32(b, 36, static_cast<uint32_t>(h.height));
  for (int k = 0; k < WAL_LEVELS; ++k) {
    put32(b, 40 + 4 * static_cast<size_t>(k), static_cast<uint32_t>(h.offset[static_cast<size_t>(k)]));
  }
  std::copy(h.animName.begin(), h.animName.end(), b.begin() + 56);
  put32(b, 88, h.flags);
  put32(b, 92, h.contents);
  put32(b, 96, h.value);
  return b;
}

std::array<uint8_t, 32> walName(const std::array<uint8_t, 32>& m8Name) {
  const auto dot = std::find(m8Name.begin(), m8Name.end(), uint8_t{'.'});
  if (dot == m8Name.end()) return m8Name;
  std::array<uint8_t, 32> name{};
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
  for (int k = 0; k < WAL_LEVELS; ++k) {
    if (m8.width[k] < 1 || m8.width[k] > 32767 || m8.height[k] < 1 || m8.height[k] > 32767) {
      throw ReadError("the picture size in the header is out of range");
    }
  }
  const WalHeaderBytes head = encodeWalHeader(walHeaderFor(m8));
  job.output.write(head);

  stepDone(job,
           {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "P"},
            {kLightGrey, "alette"}, {kDarkGrey, "...... "}},
           {{kYellow, "M8-RGB"}, {kBrown, "/"}, {kYellow, "Q2-RGB "}, {kDarkGrey, "- "}});
  job.spinner.place();
  // A WAL file always holds Quake 2 palette indices, whatever -P says.
  BuildRemapTable(m8.palette, BuiltinPalette("Q2"), job.remap, &job.spinner);

  job.spinner.back();
  stepDone(job,
           {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "D"},
            {kLightGrey, "ata"}, {kDarkGrey, "......... "}},
           {{kYellow, "8BPP"}, {kBrown, "/"}, {kYellow, "8BPP "}, {kDarkGrey, "- "}});
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data..");

  std::vector<uint8_t> row;
  for (int k = 0; k < WAL_LEVELS; ++k) {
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
  if (size.width <= 0 || size.height <= 0 || size.width > 32767 || header.offset[0] < 0) return;
  std::vector<uint8_t> row(static_cast<size_t>(size.width));
  const auto start = static_cast<uint64_t>(header.offset[0]);
  for (int64_t k = 0; k < size.height; ++k) {
    const uint64_t at = start + static_cast<uint64_t>(k) * row.size();
    if (in.readAt(at, row) != row.size()) return;
    out.write(row);
    spinner.turn();
  }
}

const PictureWriter& walWriter() {
  static const WalWriter writer;
  return writer;
}

std::unique_ptr<PictureReader> makeWalReader() { return std::make_unique<WalReader>(); }

}  // namespace m8
