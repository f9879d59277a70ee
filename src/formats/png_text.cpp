#include "formats/png_text.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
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
  w.pieces.push_back({0, 8});
  w.pieces.push_back(ihdr);
  if (plte.length) w.pieces.push_back(plte);
  w.pieces.insert(w.pieces.end(), texts.begin(), texts.end());
  w.pieces.push_back(firstData);
  return w;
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
