#include "formats/bmp.h"
#include "formats/format.h"
#include "formats/pcx.h"
#include "formats/quantise.h"
#include "formats/tga32.h"
#ifdef M8TOOL_HAVE_PNG
#include "formats/png.h"
#endif
#include "formats/tga.h"
#include "formats/wal.h"

namespace m8 {

const PictureWriter* writerFor(int outputFormat) {
  switch (outputFormat) {
    case kPcx: return &pcxWriter();
    case kBmp: return &bmpWriter();
    case kTga: return &tgaWriter();
    case kWal: return &walWriter();
#ifdef M8TOOL_HAVE_PNG
    case kPng: return &pngWriter();
#endif
    default: return nullptr;  // the screen is not a file
  }
}

std::unique_ptr<PictureReader> readerFor(int formatCode) {
  switch (formatCode) {
    case kFormatPcx: return makePcxReader();
    case kFormatBmp: return makeBmpReader();
    case kFormatTga: return makeTgaReader();
    case kFormatWal: return makeWalReader();
#ifdef M8TOOL_HAVE_PNG
    case kFormatPng: return makePngReader();
#endif
    case kFormatTgaTrueColour: return makeQuantisingReader(makeTrueColourTgaReader, "true-colour TGA");
    default: return nullptr;
  }
}

}  // namespace m8
