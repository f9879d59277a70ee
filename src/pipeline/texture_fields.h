#pragma once
// Where a new texture's kind and header fields come from: its original
// (-T), the header text its picture carries, or neither (the file's name
// and zero fields); and how they go into the M8 or M32 header made.
#include <string>

#include "formats/format.h"
#include "pipeline/option_set.h"
#include "pipeline/pipeline.h"
#include "report/console.h"
#include "texture/header_text.h"
#include "texture/m32_header.h"
#include "texture/m8_header.h"

namespace m8 {

// The order a created texture's kind and header fields are decided in,
// here and nowhere else.
//
// Its kind, the first of these that names one: -M when typed; the kind its
// picture's name holds (NAME.m32.png); the kind its header text names; the
// kind of its original (-T); else M8, -M's default.
//
// Its fields: -N and -A, when given, for the name and the animation name;
// then, the first of these that is there: an original of the kind made
// (every field, and only such an original gives an unedited picture back
// as it is); the picture's header text (every field of its kind, across
// kinds the fields both kinds have); an original of the other kind (the
// fields both kinds have); the defaults (the file's name, no animation,
// zero words, an M32's scales 1.0). A header text holds every field both
// kinds have, so an original of the other kind adds nothing to one.

struct TextureKind;

// What names a texture's kind; nullptr where one says nothing.
struct KindClues {
  const TextureKind* typed = nullptr;     // -M
  const TextureKind* named = nullptr;     // the picture's name (NAME.m32.png)
  const TextureKind* text = nullptr;      // the picture's header text
  const TextureKind* original = nullptr;  // its original (-T)
};
// The first kind the clues name, in the order above; nullptr when none
// does (the caller then takes -M's default).
const TextureKind* kindMade(const KindClues& clues);

struct TextureFields {
  enum class From { kNone, kPicture, kOriginal };
  From from = From::kNone;
  HeaderText header;             // the fields (version 2 or 4), unless kNone
  bool originalMissing = false;  // originals were given (-T) and none is there
  // The picture's format carries a header text (PNG) and this one holds
  // none: an editor dropped it.
  bool textMissing = false;
  std::string originalShown;     // kOriginal: where it is
  bool singleLevel = false;      // an original was found that holds one ratio, so the new one does
  // An original was found (of either kind): the size of its full-size
  // level, and its path that tells how the game shows it (gamePathOf).
  int32_t originalWidth = 0;
  int32_t originalHeight = 0;
  std::string originalGamePath;
  // -K: the size the picture is scaled to before it is made (its
  // original's), from its own (`scaledFrom`); 0 x 0 keeps its own.
  PictureSize scaleTo;
  PictureSize scaledFrom;
  // The texture's path, for the kind made (OutputName::texturePath).
  std::string outputPath;
};

// Sets where the fields come from (from, header, originalShown), in the
// order above, for a texture of version `madeVersion`: `text` is the
// picture's header text and `original` its original's header (where
// `originalShown`), each nullptr when there is none.
void chooseFields(TextureFields& fields, int32_t madeVersion, const HeaderText* text, const HeaderText* original,
                  const std::string& originalShown);

// The block's line that says where the fields came from; nothing when
// neither a text nor originals were there and the picture's format holds
// no text. A line that says none was found, or that the defaults were
// used, is one of the file's notices (run.file.notices).
void headerFieldsLine(RunContext& run, const TextureFields& fields);

// Puts the fields into a header being made, and the names: -N's (as
// `ownName`, its length checked before) and -A's when given, else the
// fields', else ownName and no animation. Empty, or the lines of the
// error when a name of the other kind is too long for the field.
ReadFailure applyFields(M8Header& h, const TextureFields& fields, const OptionSet& options,
                        const std::string& ownName);
ReadFailure applyFields(M32Header& h, const TextureFields& fields, const OptionSet& options,
                        const std::string& ownName);

// Sets -N's name (`ownName`) and -A's animation name, each when given;
// nothing else.
void applyNameOptions(M8Header& h, const OptionSet& options, const std::string& ownName);
void applyNameOptions(M32Header& h, const OptionSet& options, const std::string& ownName);

// Cuts a chain to its full-size level, for a texture whose original has
// one ratio; returns the last level index, 0.
template <class Header>
int keepFirstLevel(Header& h) {
  for (size_t i = 1; i < h.width.size(); ++i) h.width[i] = h.height[i] = h.offset[i] = 0;
  return 0;
}

// Whether the name the texture gets is the one made from its file's (-N
// given, or no fields): only that one has the length check of today.
bool usesOwnName(const TextureFields& fields, const OptionSet& options);

}  // namespace m8
