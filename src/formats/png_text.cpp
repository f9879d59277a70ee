#include "formats/png_text.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "formats/png_io.h"
#include "texture/header_text.h"

namespace m8 {
namespace {

using pngio::bigEndian32;
using pngio::guarded;

// A stretch of the file.
struct Piece {
  uint64_t at = 0;
  uint64_t length = 0;
};

// What libpng reads: the pieces of the file one after another.
struct Stream {
  ByteSource* in = nullptr;
  std::vector<Piece> pieces;
  size_t piece = 0;
  uint64_t within = 0;
  char reason[200] = {};
  std::exception_ptr pending;
};

Stream& streamOf(png_structp png) { return *static_cast<Stream*>(png_get_error_ptr(png)); }

void onError(png_structp png, png_const_charp message) {
  std::snprintf(streamOf(png).reason, sizeof streamOf(png).reason, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep data, size_t length) {
  Stream& s = streamOf(png);
  while (length > 0) {
    if (s.piece == s.pieces.size()) png_error(png, "the file ends too early");
    const Piece& p = s.pieces[s.piece];
    const uint64_t left = p.length - s.within;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, length));
    size_t got = 0;
    try {
      got = s.in->readAt(p.at + s.within, std::span<uint8_t>(data, n));
    } catch (...) {
      s.pending = std::current_exception();
    }
    if (s.pending) png_error(png, "the file could not be read");
    if (got < n) png_error(png, "the file ends too early");
    data += n;
    length -= n;
    s.within += n;
    if (s.within == p.length) {
      ++s.piece;
      s.within = 0;
    }
  }
}

bool isTextChunk(const uint8_t* type) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
         std::memcmp(type, "iTXt", 4) == 0;
}

// The chunks libpng is shown: the signature and IHDR, the PLTE an indexed
// picture needs before its data, every text chunk of the keyword wherever
// it stands, and the first data chunk's length and type, where libpng
// stops. Other programs' text is never inflated, and the pixel data never read.
struct Walk {
  std::vector<Piece> pieces;
  int headerChunks = 0;
  Piece header;  // the first text chunk of the keyword
  bool complete = false;  // a data chunk was met
};

Walk walkChunks(ByteSource& in) {
  Walk w;
  const uint64_t size = in.size();
  const std::string_view keyword = kHeaderTextKeyword;
  std::vector<Piece> texts;
  Piece plte;
  uint64_t at = 8;
  Piece ihdr;
  Piece firstData;
  for (int count = 0; at + 12 <= size && count < 1000000; ++count) {
    std::array<uint8_t, 8> head{};
    if (in.readAt(at, head) != head.size()) break;
    const uint64_t length = bigEndian32(head.data());
    if (length > 0x7FFFFFFFu) break;
    const uint64_t total = 12 + length;
    // A chunk that claims more than the file holds ends the walk: libpng
    // would set aside what it claims before finding the file too short.
    if (total > size - at) break;
    const uint8_t* type = head.data() + 4;
    if (count == 0) {
      if (std::memcmp(type, "IHDR", 4) != 0) break;
      ihdr = {at, total};
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      plte = {at, total};
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (firstData.length == 0) firstData = {at, 8};
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    } else if (isTextChunk(type) && length > keyword.size()) {
      std::vector<uint8_t> key(keyword.size() + 1);
      if (in.readAt(at + 8, key) == key.size() && std::memcmp(key.data(), keyword.data(), keyword.size()) == 0 &&
          key.back() == 0) {
        texts.push_back({at, total});
      }
    }
    at += total;
  }
  if (ihdr.length == 0 || firstData.length == 0) return w;
  w.complete = true;
  w.headerChunks = static_cast<int>(texts.size());
  if (!texts.empty()) w.header = texts.front();
  w.pieces.push_back({0, 8});
  w.pieces.push_back(ihdr);
  if (plte.length) w.pieces.push_back(plte);
  w.pieces.insert(w.pieces.end(), texts.begin(), texts.end());
  w.pieces.push_back(firstData);
  return w;
}

// The length of a text chunk's text, inflated when it is compressed, counted
// no further than one byte past kHeaderTextMaxSize, so that no more than
// that is ever held; nullopt when the chunk is damaged (libpng says how).
std::optional<size_t> textLength(ByteSource& in, const Piece& chunk) {
  std::vector<uint8_t> data(static_cast<size_t>(chunk.length - 12));
  if (in.readAt(chunk.at + 8, data) != data.size()) return std::nullopt;
  std::array<uint8_t, 4> type{};
  if (in.readAt(chunk.at + 4, type) != type.size()) return std::nullopt;
  size_t at = std::strlen(kHeaderTextKeyword) + 1;  // the walk saw the keyword and its NUL
  bool compressed = false;
  if (std::memcmp(type.data(), "zTXt", 4) == 0) {
    compressed = true;
    at += 1;  // the compression method
  } else if (std::memcmp(type.data(), "iTXt", 4) == 0) {
    if (at + 2 > data.size()) return std::nullopt;
    compressed = data[at] != 0;
    at += 2;  // the compression flag and method
    for (int field = 0; field < 2; ++field) {  // the language tag and the translated keyword
      const auto nul = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), uint8_t{0});
      if (nul == data.end()) return std::nullopt;
      at = static_cast<size_t>(nul - data.begin()) + 1;
    }
  }
  if (at > data.size()) return std::nullopt;
  if (!compressed) return data.size() - at;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = data.data() + at;
  z.avail_in = static_cast<uInt>(data.size() - at);
  std::array<uint8_t, 4096> out{};
  size_t length = 0;
  int status = Z_OK;
  while (status == Z_OK && length <= kHeaderTextMaxSize) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    length += out.size() - z.avail_out;
  }
  inflateEnd(&z);
  if (length > kHeaderTextMaxSize || status == Z_STREAM_END) return length;
  return std::nullopt;
}

}  // namespace

PictureText ReadPngHeaderText(ByteSource& in) {
  PictureText result;
  const Walk walk = walkChunks(in);
  // Without a text chunk of the keyword, or a file whose chunks cannot be
  // walked to its data (its reader says what is wrong), there is nothing.
  if (!walk.complete || walk.headerChunks == 0) return result;
  if (walk.headerChunks > 1) {
    result.error = "it holds " + std::to_string(walk.headerChunks) + " chunks \"" + kHeaderTextKeyword + "\", not one";
    return result;
  }
  // A text longer than any header gives is refused before libpng holds it.
  if (const std::optional<size_t> length = textLength(in, walk.header); length && *length > kHeaderTextMaxSize) {
    result.error = headerTextTooLong();
    return result;
  }
  Stream s;
  s.in = &in;
  s.pieces = walk.pieces;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    if (png) png_destroy_read_struct(&png, nullptr, nullptr);
    result.error = "out of memory";
    return result;
  }
  const bool read = guarded(png, [&] {
    png_set_read_fn(png, &s, readData);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, png_alloc_size_t{8} << 20);
    // A damaged chunk is refused, not passed over.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
  });
  if (s.pending) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::rethrow_exception(s.pending);
  }
  if (!read) {
    result.error = s.reason;
  } else {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
      if (std::strcmp(texts[i].key, kHeaderTextKeyword) != 0) continue;
      const bool international = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE;
      const size_t length = international ? texts[i].itxt_length : texts[i].text_length;
      result.found = true;
      result.text.assign(texts[i].text ? texts[i].text : "", texts[i].text ? length : 0);
      break;
    }
    // libpng passes over a text chunk it cannot take (a wrong compression
    // method, text that does not inflate): the chunk is then unreadable.
    if (!result.found) result.error = "its text does not inflate, or its compression is unknown";
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

}  // namespace m8
