#include "formats/bmp.h"
#include "formats/format.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "formats/tga.h"
#include "formats/wal.h"

namespace m8 {

const PictureWriter* writerFor(int outputFormat) {
  switch (outputFormat) {
    case kPcx: return &pcxWriter();
    case kBmp: return &bmpWriter();
    case kTga: return &tgaWriter();
    case kWal: return &walWriter();
    case kPng: return &pngWriter();
    default: return nullptr;  // the screen is not a file
  }
}

std::unique_ptr<PictureReader> readerFor(int formatCode) {
  switch (formatCode) {
    case kFormatPcx: return makePcxReader();
    case kFormatBmp: return makeBmpReader();
    case kFormatTga: return makeTgaReader();
    case kFormatWal: return makeWalReader();
    case kFormatPng: return makePngReader();
    default: return nullptr;
  }
}

}  // namespace m8
