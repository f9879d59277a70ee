/*
 * Keeps one constant table of formats and answers the questions the program asks of it: which row
 * takes an input, which rows can be asked for as output, and how a row's pictures are read as
 * RGBA. A recogniser sees only the first bytes and the name, and its answer counts together with
 * its row's place, since rows are tried from the top. The lookups hand out pointers into the
 * table, never copies, so one format has the same address whichever way it is found.
 */
#include "formats/registry.h"

#include <algorithm>
#include <vector>

#include "base/bytes.h"
#include "formats/bmp.h"
#include "formats/bmp32.h"
#include "formats/pcx.h"
#include "formats/quantise.h"
#include "formats/tga32.h"
#ifdef M8TOOL_HAVE_PNG
#include "formats/png_read.h"
#include "formats/png_write.h"
#endif
#include "base/ascii.h"
#include "formats/tga.h"
#include "formats/wal.h"

namespace m8 {
namespace {

// The second byte is the version, and only 5 is taken. A file starting 0A 03 gives kOther, not
// kRefused, so the later rows are still tried on it.
Recognition pcxSignature(const Signature& head, std::string_view) {
  return head[0] == 0x0A && head[1] == 0x05 ? Recognition::kAccepted : Recognition::kOther;
}

// An 8-bit BMP, or any other BMP but true colour: the 8-bit reader says why
// it does not read it.
Recognition bmpSignature(const Signature& head, std::string_view) {
  // Leaving out true colour keeps this row, which stands earlier in the table, from taking the
  // files meant for the 24 and 32 bpp rows.
  return head[0] == 'B' && head[1] == 'M' && !IsTrueColourBmp(head) ? Recognition::kAccepted : Recognition::kOther;
}

// A colour-mapped TGA (no identification field); only image type 1 is read.
Recognition tgaSignature(const Signature& head, std::string_view) {
  // Byte 1 must be 1, so an empty file, whose head is all zero, is not taken for a TGA.
  if (head[0] != 0x00 || head[1] != 0x01) return Recognition::kOther;
  // A head of 00 01 09 is a colour-mapped TGA of another type: it is refused here with the row's
  // own message instead of being passed on.
  return head[2] == 0x01 ? Recognition::kAccepted : Recognition::kRefused;
}

// Checks the first four of the eight signature bytes. The row stays in the table without PNG
// support, so a PNG is then still recognised although its makeReader is nullptr.
Recognition pngSignature(const Signature& head, std::string_view) {
  return head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G' ? Recognition::kAccepted
                                                                             : Recognition::kOther;
}

// A WAL file has no signature: it is known by its extension, once every
// format with a signature has said no.
Recognition walName(const Signature&, std::string_view name) {
  // The content is not looked at, so even an empty file is accepted by its name. The row stands
  // before the true-colour ones: a true-colour TGA named X.WAL is taken as WAL.
  return hasExtension(name, "WAL") ? Recognition::kAccepted : Recognition::kOther;
}

// A true-colour TGA (no colour map, 24 or 32 bits) of image type 2 or 10
// (run-length coded). Tried after every other format, so that whatever they
// take or refuse goes to them as before.
Recognition tgaTrueColour(const Signature& head, uint8_t type) {
  return IsTrueColourTga(head) && head[2] == type ? Recognition::kAccepted : Recognition::kOther;
}
Recognition tga2Signature(const Signature& head, std::string_view) { return tgaTrueColour(head, 2); }
Recognition tga10Signature(const Signature& head, std::string_view) { return tgaTrueColour(head, 10); }

// A true-colour BMP of 24 or 32 bits a pixel.
Recognition bmpTrueColour(const Signature& head, uint16_t bits) {
  // Bytes 28 and 29 hold the bits per pixel, low byte first: 18 00 is 24. They are the last two of
  // the 30 signature bytes, so a smaller SIGNATURE_SIZE would break this test.
  return IsTrueColourBmp(head) && getLe16(head, 28) == bits ? Recognition::kAccepted : Recognition::kOther;
}
Recognition bmp24Signature(const Signature& head, std::string_view) { return bmpTrueColour(head, 24); }
Recognition bmp32Signature(const Signature& head, std::string_view) { return bmpTrueColour(head, 32); }

// Made into an M8 file: its colours quantised to 256.
std::unique_ptr<PictureReader> makeQuantisedTgaReader() {
  // The table holds plain function pointers without arguments, so the reader to wrap and its name
  // are bound in a function of their own.
  return makeQuantisingReader(makeTrueColourTgaReader, "true-colour TGA");
}
std::unique_ptr<PictureReader> makeQuantisedBmpReader() {
  return makeQuantisingReader(makeTrueColourBmpReader, "true-colour BMP");
}

#ifdef M8TOOL_HAVE_PNG
// These names stand in the table in either build, which spares the rows an #ifdef; both branches
// must define the same set.
constexpr auto kPngWriter = &pngWriter;
constexpr auto kPngReader = &makePngReader;
constexpr auto kPngRgbaWriter = &pngRgbaWriter;
constexpr auto kPngRgbaReader = &makePngRgbaReader;
constexpr auto kPngHeaderText = &ReadPngHeaderText;
constexpr auto kPngSheetWriter = &WritePngRgb;
#else
// Typed null pointers, so that the same rows compile without PNG. Options 5 and 6 then still have
// their rows, and a caller must test the pointer before calling through it.
constexpr void (*kPngSheetWriter)(ByteSink&, uint32_t, uint32_t, std::span<const uint8_t>) = nullptr;
constexpr const PictureWriter& (*kPngWriter)() = nullptr;
constexpr std::unique_ptr<PictureReader> (*kPngReader)() = nullptr;
constexpr const RgbaWriter& (*kPngRgbaWriter)() = nullptr;
constexpr std::unique_ptr<RgbaReader> (*kPngRgbaReader)() = nullptr;
constexpr PictureText (*kPngHeaderText)(ByteSource&) = nullptr;
#endif

// In the order inputs are tried: the signatures, then the formats known by their name.
constexpr PictureFormat kFormats[] = {
    {.optionCode = 0,
     .extension = "PCX",
     .outputName = "Zsoft Paintbrush PCX",
     .outputKind = "RLE",
     .outputLog = "Output is PCX",
     .usageName = "Zsoft Paintbrush ",
     .recognise = pcxSignature,
     .checkKind = "PCX ",
     .checkDetail = "v5",
     .logTag = "PCXv5",
     .writer = pcxWriter,
     .makeReader = makePcxReader},
    {.optionCode = 1,
     .extension = "BMP",
     .outputName = "Windows Bitmap BMP",
     .outputLog = "Output is BMP",
     .usageName = "Windows Bitmap ",
     .recognise = bmpSignature,
     .checkKind = "BMP",
     .logTag = "BMP",
     .writer = bmpWriter,
     .makeReader = makeBmpReader},
    {.optionCode = 2,
     .extension = "TGA",
     .outputName = "Truevision Targa TGA",
     .outputKind = "DAC",
     .outputLog = "Output is TGA",
     .rgbaOutputKind = "BGRA",
     .usageName = "TrueVision Targa ",
     .usageNote = "Targa 24 Type 1",
     .recognise = tgaSignature,
     .checkKind = "TGA ",
     .checkDetail = "Type 1",
     .logTag = "TGA-1",
     .refusal = " TGA must be of Type 1.",
     .refusalLogTag = "TGA",
     .writer = tgaWriter,
     .makeReader = makeTgaReader,
     .rgbaWriter = tga32Writer},
    {.optionCode = 5,
     .extension = "PNG",
     .outputName = "Portable Network Graphics PNG",
     .outputKind = "Indexed",
     .outputLog = "Output is PNG",
     .rgbaOutputKind = "RGBA",
     .usageName = "Portable Network Graphics ",
     .recognise = pngSignature,
     .checkKind = "PNG",
     .logTag = "PNG",
     .writer = kPngWriter,
     .makeReader = kPngReader,
     .rgbaWriter = kPngRgbaWriter,
     .makeRgbaReader = kPngRgbaReader,
     .headerText = kPngHeaderText},
    {.optionCode = 3,
     .extension = "WAL",
     .outputName = "Quake 2 MipMap WAL",
     .outputKind = "Mip",
     .outputLog = "Output is WAL",
     .usageName = "Quake 2 MipMap ",
     .recognise = walName,
     .checkKind = "WAL",
     .logTag = "WAL-Q2",
     .writer = walWriter,
     .makeReader = makeWalReader,
     .fixedLastLevel = WAL_LEVELS - 1},
    {.extension = "TGA",
     .recognise = tga2Signature,
     .checkKind = "TGA ",
     .checkDetail = "Type 2",
     .logTag = "TGA-2",
     .makeReader = makeQuantisedTgaReader,
     .makeRgbaReader = makeTrueColourTgaReader},
    {.extension = "TGA",
     .recognise = tga10Signature,
     .checkKind = "TGA ",
     .checkDetail = "Type 10",
     .logTag = "TGA-10",
     .makeReader = makeQuantisedTgaReader,
     .makeRgbaReader = makeTrueColourTgaReader},
    {.extension = "BMP",
     .recognise = bmp24Signature,
     .checkKind = "BMP ",
     .checkDetail = "24 bpp",
     .logTag = "BMP-24",
     .makeReader = makeQuantisedBmpReader,
     .makeRgbaReader = makeTrueColourBmpReader},
    {.extension = "BMP",
     .recognise = bmp32Signature,
     .checkKind = "BMP ",
     .checkDetail = "32 bpp",
     .logTag = "BMP-32",
     .makeReader = makeQuantisedBmpReader,
     .makeRgbaReader = makeTrueColourBmpReader},
    {.optionCode = 4,
     .outputName = "Screen Display",
     .outputKind = "320x200",
     .outputLog = "Output is Screen",
     .rgbaOutputKind = "320x200",
     .screen = true},
    {.optionCode = 6,
     .extension = "PNG",
     .outputName = "Contact Sheets PNG",
     .outputKind = "RGB",
     .outputLog = "Output is Contact Sheets",
     .rgbaOutputKind = "RGB",
     .sheetWriter = kPngSheetWriter,
     .sheets = true},
    {.optionCode = 7,
     .extension = "TSV",
     .outputName = "Texture Listing TSV",
     .outputLog = "Output is Texture Listing",
     .listing = true},
};

}  // namespace

std::span<const PictureFormat> pictureFormats() { return kFormats; }

std::span<const PictureFormat* const> outputFormats() {
  // Built once, at the first call, and kept for the life of the program, so the span returned
  // stays valid.
  static const std::vector<const PictureFormat*> sorted = [] {
    std::vector<const PictureFormat*> all;
    for (const PictureFormat& f : kFormats) {
      // Rows that are only read keep the code -1 and are left out.
      if (f.optionCode >= 0) all.push_back(&f);
    }
    // The table runs 0, 1, 2, 5, 3, 4, 6, 7 and comes out as 0 to 7. Codes must be unique, as
    // std::sort does not keep the order of equal ones.
    std::sort(all.begin(), all.end(),
              [](const PictureFormat* a, const PictureFormat* b) { return a->optionCode < b->optionCode; });
    return all;
  }();
  return sorted;
}

const PictureFormat* formatForOption(int optionCode) {
  for (const PictureFormat& f : kFormats) {
    // Without the first test, a code of -1 would find the first row that is only read.
    if (f.optionCode >= 0 && f.optionCode == optionCode) return &f;
  }
  return nullptr;
}

std::unique_ptr<RgbaReader> rgbaReaderOf(const PictureFormat& format) {
  // The format's own RGBA reader comes first: for a true-colour picture, makeReader would give
  // colours already quantised to 256.
  if (format.makeRgbaReader) return format.makeRgbaReader();
  // A row without either reader, such as the screen, leaves this pointer null and falls through to
  // nullptr.
  if (std::unique_ptr<PictureReader> indexed = format.makeReader ? format.makeReader() : nullptr) {
    return std::make_unique<PaletteRgbaReader>(std::move(indexed));
  }
  return nullptr;
}

bool hasExtension(std::string_view name, std::string_view extension) {
  // The sizes are unsigned: without this test, "wal" against "WAL" would give 3 - 3 - 1, which
  // wraps round, and substr would throw.
  if (name.size() < extension.size() + 1) return false;
  // The tail includes the character before the extension: "a.wal" gives ".wal", while "a.xwal"
  // gives "xwal" and fails on the dot.
  const std::string_view tail = name.substr(name.size() - extension.size() - 1);
  return tail[0] == '.' && upperAscii(tail.substr(1)) == upperAscii(extension);
}

}  // namespace m8
