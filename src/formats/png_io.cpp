/*
 * These callbacks connect libpng to the program's byte sources and sinks, with PngIo reached
 * through libpng's error pointer. A failure stores its reason there and jumps back by longjmp; a
 * C++ exception is kept in pending.
 */
#include "formats/png_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>

namespace m8::pngio {
namespace {

PngIo& ioOf(png_structp png) { return *static_cast<PngIo*>(png_get_error_ptr(png)); }

}  // namespace

void setReason(PngIo& io, const char* reason) { std::snprintf(io.reason, sizeof io.reason, "%s", reason); }

void onError(png_structp png, png_const_charp message) {
  setReason(ioOf(png), message ? message : "unknown error");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep data, size_t length) {
  PngIo& io = ioOf(png);
  size_t got = 0;
  try {
    got = io.in->readAt(io.pos, std::span<uint8_t>(data, length));
  } catch (...) {
    io.pending = std::current_exception();
  }
  // Raised only after the catch block has ended, because the longjmp in onError must not leave a
  // handler that is still active.
  if (io.pending) png_error(png, "the file could not be read");
  io.pos += got;
  if (got < length) png_error(png, "The file ends too early");
}

void writeData(png_structp png, png_bytep data, size_t length) {
  PngIo& io = ioOf(png);
  try {
    io.out->write(std::span<const uint8_t>(data, length));
  } catch (...) {
    io.pending = std::current_exception();
  }
  if (io.pending) png_error(png, "the output could not be written");
}

void flushData(png_structp) {}

// A first word with any capital is taken for a chunk name and left alone: "iCCP: bad" becomes
// "iCCP: bad.", while "bad data" becomes "Bad data."
std::string sentence(const char* reason) {
  std::string s = reason[0] ? reason : "Unknown error";
  const size_t wordEnd = std::min(s.find_first_of(" :"), s.size());
  if (std::none_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(wordEnd),
                   [](char c) { return std::isupper(static_cast<unsigned char>(c)); })) {
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  }
  if (s.back() != '.') s += '.';
  return s;
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

}  // namespace m8::pngio
