// A picture to a texture: which kind is made, where its header fields come
// from, and whether the picture is its original unedited.
#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "formats/quantise.h"
#include "formats/registry.h"
#include "pipeline/creation.h"
#include "pipeline/left_out.h"
#include "pipeline/naming.h"
#include "pipeline/unedited.h"
#include "pipeline/pipeline.h"
#include "pipeline/replacement.h"
#include "pipeline/report_steps.h"
#include "pipeline/texture_fields.h"
#include "pipeline/texture_kinds.h"
#include "pipeline/scaled_picture.h"
#include "pipeline/texture_use.h"
#include "report/blocks.h"

namespace m8 {
namespace {

// The error of a picture that is refused before anything is made.
Outcome refused(Console& con, Log& log, const std::vector<std::string>& lines) {
  // CreateTexture writes no caption of its own before it refuses, so the one that normally comes
  // first is written here, ahead of the error.
  readingHeaderCaption(con);
  errorBlock(con, log, lines);
  return Outcome::kFailed;
}

// An archived original is opened as its own byte range, so readers use offset 0 for its header
// either way.
std::unique_ptr<InputFile> openPlace(const OriginalPlace& place, std::string* reason) {
  return place.inArchive ? InputFile::openPart(place.file, place.start, place.length, reason)
                         : InputFile::open(place.file, reason);
}

// Writes the original's bytes as the new texture, with -N's name and -A's
// animation name when given.
Outcome writeUnchanged(const TextureKind& kind, InputFile& input, RunContext& run,
                       const TextureFields& fields, InputFile& original) {
  Creation made(kind, input, run, fields);
  Console& con = made.con();
  const OptionSet& opt = made.options();
  const int info = made.info();
  made.start();
  made.headerRead();
  if (!made.nameFits(true)) return Outcome::kFailed;
  std::string note = "the original's bytes";
  if (!opt.alternatePath.empty()) note += ", name from -N";
  if (!opt.nextAnimName.empty()) note += ", animation name from -A";
  if (info >= 1) {
    con.newline();
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "U"}, {kLightGrey, "nchanged"}, {kDarkGrey, "............ "}});
  } else {
    con.write(kDarkGrey, " - ");
  }
  if (!made.open()) return Outcome::kFailed;
  Output& out = made.out();
  const bool written = made.guarded(fields.originalShown, [&] {
    std::vector<uint8_t> head(kind.headerSize);
    if (original.readAt(0, head) != head.size()) throw ReadError("the file ends inside its header");
    if (!opt.alternatePath.empty() || !opt.nextAnimName.empty()) {
      // Only -N's and -A's fields change.
      const auto rename = [&](auto h, auto write) {
        applyNameOptions(h, opt, made.ownName());
        const auto bytes = write(h);
        std::copy(bytes.begin(), bytes.end(), head.begin());
      };
      if (kind.version == M8_VERSION_8BIT) {
        rename(readM8Header(head), writeM8Header);
      } else {
        rename(readM32Header(head), writeM32Header);
      }
    }
    out.write(head);
    std::vector<uint8_t> buffer(kFileBufferSize);
    for (uint64_t at = kind.headerSize; at < original.size();) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), original.size() - at));
      const size_t got = original.readAt(at, std::span(buffer.data(), want));
      if (got != want) throw ReadError("the file ends early");
      out.write(std::span(buffer.data(), got));
      at += got;
    }
    made.commit();
    return true;
  });
  if (!written) return Outcome::kFailed;
  // The compact report has no line of its own for it: its word says it.
  writeRuns(con, {{kLightGreen, info >= 1 ? "Ok" : "Unchanged"}, {kDarkGrey, " ("}, {kCyan, note}, {kDarkGrey, ")"}});
  con.newline();
  made.log().LogLine("   Unchanged: " + fields.originalShown);
  return Outcome::kConverted;
}

// -C: a picture that is its original unedited writes nothing; what stands
// where its output would go is seen to (leaveOutputOut).
Outcome leaveOutUnchanged(RunContext& run, const TextureFields& fields, const OriginalPlace& original) {
  Console& con = run.console;
  readingHeaderCaption(con);
  okLine(con);
  headerFieldsLine(run, fields);
  writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "U"}, {kLightGrey, "nchanged"}, {kDarkGrey, ".............. "},
                  {kLightGreen, "Left out"}, {kDarkGrey, " ("}, {kCyan, "the original shows it, -C"}, {kDarkGrey, ")"}});
  con.newline();
  run.log.LogLine("   Unchanged: " + fields.originalShown + " / left out (-C)");
  leaveOutputOut(run, fields.outputPath, original);
  return Outcome::kLeftOut;
}

}  // namespace

Outcome CreateTexture(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run) {
  Console& con = run.console;
  const OptionSet& opt = run.options;
  TextureFields fields;
  // The order the kind and the fields are decided in: see texture_fields.h.
  KindClues clues;
  if (opt.mipKindTyped) clues.typed = &createdKind(opt.mipKind);

  HeaderText text;
  bool hasText = false;
  std::string pictureText;  // as the picture carries it
  if (from.headerText) {
    const PictureText found = from.headerText(input);
    if (!found.error.empty()) {
      return refused(con, run.log, {"The picture's MipMap header text cannot be read: " + found.error + "."});
    }
    if (found.found) {
      if (std::string wrong = decodeHeaderText(found.text, &text); !wrong.empty()) {
        return refused(con, run.log, {"The picture's MipMap header text is damaged: " + wrong + "."});
      }
      hasText = true;
      pictureText = found.text;
      clues.text = textureKindOfVersion(text.version);
    }
    fields.textMissing = !hasText;
  }

  // Where its original lies below the sources, without an extension.
  const std::string stem = run.file.name.originalStem();

  // A name that ends in a kind ("digit.m32.png") makes that kind, unless -M
  // typed another: NAME.m32.png stands for NAME.m32, -M32 typed or not.
  if (const TextureKind* named = run.file.name.namedKind; named && (!clues.typed || clues.typed == named)) {
    clues.named = named;
  }
  const TextureKind* kind = kindMade(clues);

  std::unique_ptr<InputFile> original;
  OriginalTexture originalTexture;
  OriginalPlace originalPlace;
  std::string m32Twin;   // an M8 original's M32 of the same name, as shown
  if (run.originals) {
    // The kind being made's original first, in every source; only when
    // there is none, one of another kind.
    std::vector<std::string> extensions, others;
    if (clues.named) {
      extensions.emplace_back();
    } else {
      for (const TextureKind& k : textureKinds()) {
        (!kind || &k == kind ? extensions : others).push_back("." + lowerAscii(k.extension));
      }
    }
    const auto findWith = [&](const std::vector<std::string>& exts) {
      const std::vector<std::string_view> views(exts.begin(), exts.end());
      return run.originals->find(stem, views);
    };
    OriginalLookup found = findWith(extensions);
    if (found.status == OriginalLookup::Status::kNotFound && !others.empty()) found = findWith(others);
    switch (found.status) {
      case OriginalLookup::Status::kAmbiguous:
        return refused(con, run.log, {"The original cannot be told: " + displayName(found.error) + "."});
      case OriginalLookup::Status::kNotFound:
        fields.originalMissing = true;
        break;
      case OriginalLookup::Status::kFound: {
        const TextureKind* originalKind = kindOfName(found.place.shown);
        std::string reason;
        original = openPlace(found.place, &reason);
        if (!original) {
          return refused(con, run.log, {"Could not open the original " + displayName(found.place.shown) + ": " + reason + "."});
        }
        try {
          reason = readOriginal(*original, originalKind ? originalKind->version : 0, &originalTexture);
        } catch (const IoError& e) {
          reason = e.what();
        }
        if (!reason.empty()) {
          return refused(con, run.log, {"The original " + displayName(found.place.shown) + " is refused: " + reason + "."});
        }
        fields.originalShown = found.place.shown;
        originalPlace = found.place;
        fields.singleLevel = originalTexture.levels == 1;
        fields.originalWidth = originalTexture.width;
        fields.originalHeight = originalTexture.height;
        fields.originalGamePath = gamePathOf(found.place);
        clues.original = originalKind;
        if (opt.replacement != 0 && !clues.named && originalTexture.header.version == M8_VERSION_8BIT) {
          const std::string_view m32[] = {".m32"};
          if (OriginalLookup twin = run.originals->find(stem, m32); twin.status == OriginalLookup::Status::kFound) {
            m32Twin = twin.place.shown;
          }
        }
        break;
      }
    }
  }
  kind = kindMade(clues);
  if (!kind) kind = &createdKind(opt.mipKind);
  fields.outputPath = run.file.name.texturePath(*kind);
  chooseFields(fields, kind->version, hasText ? &text : nullptr, original ? &originalTexture.header : nullptr,
               fields.originalShown);

  // Replacement pictures (-D1, -D2) instead of textures, for the originals found.
  if (opt.replacement != 0) {
    if (!original) {
      return refused(con, run.log, {"No original found: a replacement picture (-D" + std::to_string(opt.replacement) +
                                    ") stands in for one of the game's textures."});
    }
    const HeaderText& h = originalTexture.header;
    const ReplacedOriginal replaced{originalTexture, *original, originalPlace, fields.originalShown,
                                    fields.originalGamePath, m32Twin};
    return CreateReplacement(from, path, input, run, replaced,
                             hasText ? pictureText
                                     : (h.version == M8_VERSION_8BIT ? encodeHeaderText(h.m8) : encodeHeaderText(h.m32)));
  }

  // Only an original of the kind made is given back as it is, or with -C left out.
  if (fields.from == TextureFields::From::kOriginal && originalTexture.header.version == kind->version &&
      showsOriginal(from, input, originalTexture, *original)) {
    if (leavesUneditedOut(opt)) return leaveOutUnchanged(run, fields, originalPlace);
    return writeUnchanged(*kind, input, run, fields, *original);
  }

  // -K: a picture of another size than its original is made at the
  // original's size, in its proportions only.
  std::vector<std::vector<std::string>> notices;  // the block's, once the texture is made
  if (opt.keepSize && !original) {
    notices.push_back({"No original: made at the picture's own size (-K)"});
  } else if (opt.keepSize) {
    const PictureSize wanted{originalTexture.width, originalTexture.height};
    PictureSize size;
    // A picture whose header cannot be read is refused by the creation, as without -K.
    if (std::unique_ptr<RgbaReader> reader = rgbaReaderOf(from);
        reader && reader->readHeader(input, size).empty() &&
        (size.width != wanted.width || size.height != wanted.height)) {
      const auto shown = [](PictureSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); };
      if (!sameProportions(size, wanted)) {
        return refused(con, run.log,
                       {"The picture is " + shown(size) + ", its original " + shown(wanted) +
                            ": -K keeps the original's size only in its proportions.",
                        "Make the picture's width x " + std::to_string(wanted.height) + " equal its height x " +
                            std::to_string(wanted.width) + "."});
      }
      // A scaled picture is true colour: an M8 is made of it through the quantiser.
      if (kind->version == M8_VERSION_8BIT && !CanQuantise()) {
        return refused(con, run.log, {"-K makes an M8 file of a scaled picture by reducing it to 256 colours,",
                                      "which this build cannot do (it has no libimagequant)."});
      }
      fields.scaleTo = wanted;
      fields.scaledFrom = size;
    }
    if (hasTransparentPixel(originalTexture, *original) && isOpaque(from, input)) {
      notices.push_back({"The picture is opaque, and its original has transparent pixels",
                         "the picture's alpha was lost: the texture shows none"});
    }
  }
  const Outcome made = kind->create(from, path, input, run, fields);
  if (made != Outcome::kFailed) {
    for (const auto& n : notices) notice(run, n);
  }
  return made;
}

}  // namespace m8
