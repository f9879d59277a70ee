#pragma once
// What the PNG reader and writer share over libpng: the callbacks that move
// bytes between libpng and this program's sources and sinks, and the way
// out of libpng's longjmp-based failures.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <exception>
#include <string>

#include "files/io.h"

namespace m8::pngio {

// What libpng's callbacks share with the code that called libpng.
struct PngIo {
  ByteSource* in = nullptr;
  ByteSink* out = nullptr;
  uint64_t pos = 0;
  char reason[200] = {};
  // An exception a callback caught; libpng is left by longjmp and the
  // exception is thrown again once its call has returned.
  std::exception_ptr pending;

  void reset() {
    pos = 0;
    reason[0] = '\0';
    pending = nullptr;
  }
};

// libpng's error and warning handlers: the error ptr is the PngIo. An error
// keeps libpng's reason and leaves by longjmp; warnings (for things libpng
// mends itself) are not shown.
void onError(png_structp png, png_const_charp message);
void onWarning(png_structp png, png_const_charp message);
// libpng's read, write and flush callbacks over io.in and io.out.
void readData(png_structp png, png_bytep data, size_t length);
void writeData(png_structp png, png_bytep data, size_t length);
void flushData(png_structp png);

// Keeps a reason of this program's own in `io`, as if libpng had given it.
void setReason(PngIo& io, const char* reason);

// Runs libpng calls that may give up by longjmp; false when they did (the
// reason is in the PngIo). `calls` must hold nothing that needs destroying.
template <class F>
bool guarded(png_structp png, F&& calls) {
  if (setjmp(png_jmpbuf(png))) return false;
  calls();
  return true;
}

// libpng's reason as a sentence; a leading chunk name ("tEXt: CRC error")
// keeps its case.
std::string sentence(const char* reason);

uint32_t bigEndian32(const uint8_t* p);

}  // namespace m8::pngio
