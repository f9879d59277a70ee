/*
 * Settles which source gives a new texture its header fields, reports that choice and writes the
 * fields into the header. chooseFields records the source and a copy of its header in a
 * TextureFields; headerFieldsLine and applyFields then read that record, so it has to run before
 * them. Names given as options are written last and win over the chosen source. A name that does
 * not fit comes back as error lines, with an empty result meaning success.
 */
#include "pipeline/texture_fields.h"

#include <algorithm>

#include "base/ascii.h"
#include "pipeline/report_steps.h"
#include "report/blocks.h"

namespace m8 {
namespace {

// Clears the field first, so a shorter text leaves no old bytes behind it. A longer one is cut at
// N, and one of N bytes or more leaves no NUL.
template <size_t N>
void setText(std::array<uint8_t, N>& field, const std::string& text) {
  field.fill(0);
  std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
}

// A name of the other kind goes into a field of N bytes up to its first
// NUL, whole or not at all: 32 bytes fill an M8 field without a NUL.
template <size_t N>
ReadFailure setWhole(std::array<uint8_t, N>& field, const std::string& text, const char* what) {
  // Checked before anything is written, so a name that is too long leaves the field untouched.
  if (text.size() > N) {
    return {std::string(what) + " is too long (should not exceed " + std::to_string(N) + " chars).",
            "Bad: " + displayName(text)};
  }
  setText(field, text);
  return {};
}

// alternatePath only tells whether the name was asked for; the text written is ownName, which the
// caller has made. An option left empty keeps what the header holds.
template <class Header>
void applyOptions(Header& h, const OptionSet& options, const std::string& ownName) {
  if (!options.alternatePath.empty()) setText(h.name, ownName);
  if (!options.nextAnimName.empty()) setText(h.animName, options.nextAnimName);
}

}  // namespace

void applyNameOptions(M8Header& h, const OptionSet& options, const std::string& ownName) {
  applyOptions(h, options, ownName);
}

void applyNameOptions(M32Header& h, const OptionSet& options, const std::string& ownName) {
  applyOptions(h, options, ownName);
}

bool usesOwnName(const TextureFields& fields, const OptionSet& options) {
  return fields.from == TextureFields::From::kNone || !options.alternatePath.empty();
}

const TextureKind* kindMade(const KindClues& clues) {
  // The order of this list is the precedence: a kind in the picture's name beats a different one
  // in its header text.
  for (const TextureKind* kind : {clues.typed, clues.named, clues.text, clues.original}) {
    if (kind) return kind;
  }
  return nullptr;
}

void chooseFields(TextureFields& fields, int32_t madeVersion, const HeaderText* text, const HeaderText* original,
                  const std::string& originalShown) {
  const HeaderText* chosen = nullptr;
  // An original counts first only when its version is the one made. For an M8 with an M32 text, an
  // M8 original wins, but an M32 original loses to the text.
  if (original && original->version == madeVersion) {
    chosen = original;
  } else if (text) {
    chosen = text;
  } else {
    chosen = original;
  }
  fields.from = !chosen ? TextureFields::From::kNone
                : chosen == text ? TextureFields::From::kPicture
                                 : TextureFields::From::kOriginal;
  // Copied, so the caller's headers need not outlive the call; with no source the old header stays
  // and from tells that it is not to be used.
  if (chosen) fields.header = *chosen;
  fields.originalShown = fields.from == TextureFields::From::kOriginal ? originalShown : std::string();
}

void headerFieldsLine(RunContext& run, const TextureFields& fields) {
  if (fields.from == TextureFields::From::kNone && !fields.originalMissing && !fields.textMissing) return;
  Console& con = run.console;
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "H"}, {kLightGrey, "eader "}, {kWhite, "f"},
                  {kLightGrey, "ields"}, {kDarkGrey, ".......... "}});
  // Noted whichever source is used in the end, so the cases below only write to the console for
  // it.
  if (fields.originalMissing) noteNotice(run, "Header fields: no original found");
  switch (fields.from) {
    case TextureFields::From::kOriginal:
      writeRuns(con, {{kGreen, "from "}, {kLightCyan, displayName(fields.originalShown)}});
      break;
    case TextureFields::From::kPicture:
      writeRuns(con, {{kGreen, "from the picture's "}, {kLightCyan, "header text"}});
      if (fields.originalMissing) con.write(kGreen, ", no original found");
      break;
    case TextureFields::From::kNone:
      // The missing original already has its notice from above, so this branch adds none.
      if (fields.originalMissing) {
        con.write(kGreen, "no original found");
      } else {
        // Without -T, a picture whose text an editor dropped: say so, or the
        // texture's flags, animation and kind are lost without a word.
        con.write(kYellow, "nothing known, the defaults used");
        noteNotice(run, "Header fields: nothing known, the defaults used");
      }
      break;
  }
  con.newline();
}

// After a failure the header may be half filled: when the animation name is too long, the name
// before it is already set. Don't use the header then.
ReadFailure applyFields(M8Header& h, const TextureFields& fields, const OptionSet& options,
                        const std::string& ownName) {
  if (fields.from == TextureFields::From::kNone) {
    setText(h.name, ownName);
    // Without the option this is an empty text, which clears the field.
    setText(h.animName, options.nextAnimName);
    return {};
  }
  // Within one kind the name arrays are copied as bytes, so whatever follows a NUL survives, as
  // does a name that fills all 32.
  if (fields.header.version == M8_VERSION_8BIT) {
    const M8Header& from = fields.header.m8;
    h.name = from.name;
    h.animName = from.animName;
    h.flags = from.flags;
    h.contents = from.contents;
    h.value = from.value;
  } else {
    const SharedFields shared = sharedFieldsOf(fields.header.m32);
    // A name about to be replaced is not checked: 33 characters fail here, but not when the option
    // supplies another name.
    if (options.alternatePath.empty()) {
      if (ReadFailure f = setWhole(h.name, shared.name, "Name of MipMap"); !f.empty()) return f;
    }
    if (options.nextAnimName.empty()) {
      if (ReadFailure f = setWhole(h.animName, shared.animName, "Animation name"); !f.empty()) return f;
    }
    // The words change sign, not bits: an M32's flags of -2 become 0xFFFFFFFE.
    h.flags = shared.flags;
    h.contents = shared.contents;
    h.value = shared.value;
  }
  // Has to follow the fields, which would otherwise overwrite the names given.
  applyOptions(h, options, ownName);
  return {};
}

ReadFailure applyFields(M32Header& h, const TextureFields& fields, const OptionSet& options,
                        const std::string& ownName) {
  if (fields.from == TextureFields::From::kNone) {
    setText(h.name, ownName);
    setText(h.animName, options.nextAnimName);
    return {};
  }
  if (fields.header.version == M32_VERSION) {
    // Every field but the level tables, bit for bit.
    M32Header made = fields.header.m32;
    // The version and level tables describe the texture being made, so the caller must have set
    // them in h beforehand; they are moved into the copy before it replaces h.
    made.version = h.version;
    made.width = h.width;
    made.height = h.height;
    made.offset = h.offset;
    h = made;
  } else {
    // An M8's names have at most 32 bytes and fit the M32's longer fields, so this direction needs
    // no length check. Fields that only an M32 has keep the values h came with.
    const SharedFields shared = sharedFieldsOf(fields.header.m8);
    setText(h.name, shared.name);
    setText(h.animName, shared.animName);
    h.flags = static_cast<int32_t>(shared.flags);
    h.contents = static_cast<int32_t>(shared.contents);
    h.value = static_cast<int32_t>(shared.value);
  }
  applyOptions(h, options, ownName);
  return {};
}

}  // namespace m8
