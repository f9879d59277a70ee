#pragma once
// Where a new texture's header fields come from: its original (-T), the
// header text its picture carries, or neither (the file's name and zero
// fields); and how they go into the M8 or M32 header made.
#include <string>

#include "formats/format.h"
#include "pipeline/option_set.h"
#include "report/console.h"
#include "texture/header_text.h"
#include "texture/m32_header.h"
#include "texture/m8_header.h"

namespace m8 {

struct TextureFields {
  enum class From { kNone, kPicture, kOriginal };
  From from = From::kNone;
  HeaderText header;             // the fields (version 2 or 4), unless kNone
  bool originalMissing = false;  // originals were given (-T) and none is there
  std::string originalShown;     // kOriginal: where it is
  bool singleLevel = false;      // kOriginal: it holds one ratio, so the new one does
  // The texture's path when its picture's name says its kind
  // ("digit.m32.png" makes "digit.m32"); "" for the usual naming.
  std::string outputPath;
};

// The block's line that says where the fields came from; nothing when
// neither a text nor originals were there.
void headerFieldsLine(Console& con, const TextureFields& fields);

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
