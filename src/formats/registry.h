#pragma once
// The picture formats of the program, one row each: how the options name a
// format, how its files are recognised, named and reported, and the codec
// that reads and writes them. The batch loop, the options, the naming of
// outputs and the usage screen all read this table; a new format is its
// own unit plus one row in registry.cpp.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "formats/format.h"
#include "formats/png_text.h"
#include "formats/rgba.h"

namespace m8 {

// How many of an input's first bytes the recognisers see (bytes past the
// end of a shorter file read as zero): a true-colour TGA is known by byte
// 16, a true-colour BMP by bytes 28 and 29.
constexpr size_t SIGNATURE_SIZE = 30;
using Signature = std::array<uint8_t, SIGNATURE_SIZE>;

enum class Recognition {
  kOther,     // not of this format
  kAccepted,  // of this format, and read
  kRefused,   // of this format, but of a kind that is not read
};

struct PictureFormat {
  // -F code of the M8-to-picture direction; -1 when the format is only read.
  int optionCode = -1;
  // Extension of its files, in capitals; empty for the screen.
  std::string_view extension{};

  // The output format line: name, the kind after "8 bpp/" (empty: none),
  // and the log text.
  std::string_view outputName{};
  std::string_view outputKind{};
  std::string_view outputLog{};
  // The kind after "32 bpp/" in that line when every file of the run is a
  // 32-bit MipMap (empty: the format holds 8-bit pictures only).
  std::string_view rgbaOutputKind{};
  // Its -F line on the usage screen: the name before the extension and a
  // note after it (empty: none). A format without a usage name is not listed.
  std::string_view usageName{};
  std::string_view usageNote{};

  // Input: the formats are tried in the order of the table, each with the
  // first bytes of the file and its name as listed. nullptr: never an input.
  Recognition (*recognise)(const Signature& head, std::string_view name) = nullptr;
  // The Checking line's "Ok (kind detail)" and the log line's "tag=name".
  std::string_view checkKind{};
  std::string_view checkDetail{};
  std::string_view logTag{};
  // For kRefused: the line that says why, and the log line's "tag=name / Error".
  std::string_view refusal{};
  std::string_view refusalLogTag{};

  // The codec; nullptr where the format is not written or read (the
  // screen, or a format this build leaves out).
  const PictureWriter& (*writer)() = nullptr;
  std::unique_ptr<PictureReader> (*makeReader)() = nullptr;
  // The codec of 32-bit MipMaps: the writer of an M32 level (nullptr: the
  // format holds 8-bit pictures only), and the reader of the picture as
  // RGBA (nullptr: its 8-bit reader through its palette).
  const RgbaWriter& (*rgbaWriter)() = nullptr;
  std::unique_ptr<RgbaReader> (*makeRgbaReader)() = nullptr;
  // The writer of a run's contact sheets (-F6): an RGB picture, rows top
  // first (nullptr: not for contact sheets, or not in this build).
  void (*sheetWriter)(ByteSink& out, uint32_t width, uint32_t height, std::span<const uint8_t> rgb) = nullptr;
  // The MipMap header text a picture of the format may carry (nullptr:
  // the format carries none).
  PictureText (*headerText)(ByteSource& in) = nullptr;

  // -1: the writer writes the level -R chose. Otherwise it writes levels 0
  // to this one, whatever -R says (WAL: its four mip levels).
  int fixedLastLevel = -1;
  // Shown on the screen instead of written to a file (-F4).
  bool screen = false;
  // Not a picture of each texture but one of a run's whole folders: its
  // contact sheets (-F6), or the listing of every texture's header (-F7).
  bool sheets = false;
  bool listing = false;
};

// Every format, in the order inputs are tried.
std::span<const PictureFormat> pictureFormats();
// The formats with an option code, in rising order of the code: the order
// of the -F options and of the usage screen.
std::span<const PictureFormat* const> outputFormats();
// The format of a -F code; nullptr when no format has that code.
const PictureFormat* formatForOption(int optionCode);
// A reader of the format's pictures as RGBA (an 8-bit format's through its
// palette); nullptr when the format is not read.
std::unique_ptr<RgbaReader> rgbaReaderOf(const PictureFormat& format);
// Whether a name ends in "." and the extension, letter case ignored.
bool hasExtension(std::string_view name, std::string_view extension);

}  // namespace m8
