/*
 * Checks how a run's inputs are turned into output paths, comparing results with tables of
 * expected strings. Two small tests cover the extension and key functions alone. The others pass a
 * list of inputs through the helper `named` to `nameOutputs`, one table each for textures to
 * pictures, pictures to textures, replacement pictures and the folder search under -T. Results are
 * matched to inputs by index, so the order of a list matters. Only the folder search creates
 * files, because it has to find originals in real sources.
 */
#include "pipeline/naming.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/originals.h"
#include "files/pak_test_support.h"
#include "files/test_support.h"
#include "pipeline/outputs.h"
#include "pipeline/texture_kinds.h"
#include "texture/m32_header.h"
#include "texture/m8_header.h"

namespace m8 {
namespace {

// Both helpers dereference the lookup's pointer unchecked, so they rely on the two versions being
// registered kinds. The returned references also serve as identities: the tests compare
// `namedKind` with them by address.
const TextureKind& m8Kind() { return *textureKindOfVersion(M8_VERSION_8BIT); }
const TextureKind& m32Kind() { return *textureKindOfVersion(M32_VERSION); }

TEST(OutputPath, ExtensionFollowsTheInputsCaseOnEverySystem) {
  struct Case {
    const char* input;
    const char* ext;
    const char* expected;
  };
  // Only the input's extension decides the case, not its name: "Brick.m8" would give a lower-case
  // extension, while the single capital in ".Bmp" is enough to give ".M8". An input without an
  // extension holds no capital and so gets lower case.
  const Case cases[] = {
      {"brick.m8", "BMP", "brick.bmp"},
      {"BRICK.M8", "BMP", "BRICK.BMP"},
      {"tex/Brick.m8", "PCX", "tex/Brick.pcx"},
      {"brick.bmp", "M8", "brick.m8"},
      {"Brick.Bmp", "M8", "Brick.M8"},
      {"dir.v2/brick", "BMP", "dir.v2/brick.bmp"},  // never cut inside the directory
      {"brick", "M8", "brick.m8"},
      {"a.b.m8", "TGA", "a.b.tga"},
  };
  for (const Case& c : cases) EXPECT_EQ(outputPathFor(c.input, c.ext), c.expected) << c.input;
}

// The key is used only for comparison: it folds case, so it must not be opened as a path where
// letter case matters. A leading "/" survives although doubled separators collapse, which keeps an
// absolute path apart from a relative one.
TEST(NameKey, OneFileOneKey) {
  EXPECT_EQ(nameKey("Png/Textures/WALL.PNG"), "png/textures/wall.png");
  EXPECT_EQ(nameKey("./png//textures/./wall.png"), "png/textures/wall.png");
  EXPECT_EQ(nameKey("/abs/a.m8"), "/abs/a.m8");
  EXPECT_NE(nameKey("a/b.png"), nameKey("b/b.png"));
}

struct Listed {
  const char* path;   // as typed
  const char* below;  // below its file specification's folder
};

// Runs the whole list through one call, since an M8 and M32 pair or a folder's place under -T can
// only be settled with every input in view. Element i of the result belongs to `listed[i]`.
std::vector<OutputName> named(const std::vector<Listed>& listed, const NamingRun& run, const RunOutputs& outputs) {
  std::vector<NamingInput> inputs;
  for (const Listed& l : listed) inputs.push_back({l.path, l.below});
  return nameOutputs(inputs, run, outputs);
}

// A texture's picture: where it goes, and the key the scheduler orders by.
TEST(NameOutputs, TexturesToPictures) {
  struct Case {
    const char* what;
    const char* outputFolder;  // -O, "" for none
    std::vector<Listed> listed;
    std::vector<const char*> pictures;  // the output path of each
    std::vector<bool> keepsKind;
  };
  // The pair rows list the M32 file both before and after its M8 partner, so the outcome must not
  // depend on order. With -O, two inputs form a pair when their paths below the root agree, even
  // if one lies in an archive: both models/a files would otherwise write png/models/a.png. Without
  // -O they meet only when they lie in the same folder.
  const std::vector<Case> cases = {
      {"beside the input", "", {{"base/castle/Wall01.m8", "castle/Wall01.m8"}}, {"base/castle/Wall01.png"}, {false}},
      {"below -O, the tree mirrored", "png", {{"base/castle/WALL01.M8", "castle/WALL01.M8"}},
       {"png/castle/WALL01.PNG"}, {false}},
      {"two extensions", "png", {{"base/models/!skin.pcx.m8", "models/!skin.pcx.m8"}},
       {"png/models/!skin.pcx.png"}, {false}},
      {"no extension", "png", {{"base/menu/digit", "menu/digit"}}, {"png/menu/digit.png"}, {false}},
      {"an M32 beside an M8 of its name", "",
       {{"menu/digit.m32", "digit.m32"}, {"menu/digit.m8", "digit.m8"}, {"menu/plain.m32", "plain.m32"}},
       {"menu/digit.m32.png", "menu/digit.png", "menu/plain.png"}, {true, false, false}},
      {"the pair's letter case differs", "", {{"a/Digit.M8", "Digit.M8"}, {"a/digit.m32", "digit.m32"}},
       {"a/Digit.PNG", "a/digit.m32.png"}, {false, true}},
      {"a pair loose and in an archive, by its path below its root", "png",
       {{"base/models/a.m32", "models/a.m32"}, {"base/Htic2-0.pak/models/a.m8", "models/a.m8"}},
       {"png/models/a.m32.png", "png/models/a.png"}, {true, false}},
      {"the same name in two folders is no pair", "png",
       {{"base/a/x.m32", "a/x.m32"}, {"base/b/x.m8", "b/x.m8"}}, {"png/a/x.png", "png/b/x.png"}, {false, false}},
      {"beside their inputs two folders never meet", "",
       {{"one/x.m32", "x.m32"}, {"two/x.m8", "x.m8"}}, {"one/x.png", "two/x.png"}, {false, false}},
  };
  NamingRun run;
  run.pictureExtension = "PNG";
  for (const Case& c : cases) {
    // Constructing this only stores the folder's text; nothing named "png" is created on disk.
    const RunOutputs outputs(c.outputFolder);
    const std::vector<OutputName> names = named(c.listed, run, outputs);
    // Fatal on purpose: the loop below indexes the expected lists by the position in `names`.
    ASSERT_EQ(names.size(), c.pictures.size()) << c.what;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(names[i].picturePath, c.pictures[i]) << c.what << " " << i;
      EXPECT_EQ(names[i].keepsKind, c.keepsKind[i]) << c.what << " " << i;
      // The comparison is with a whole one-element list, so an extra path in `writes` fails too.
      // Such an extra would make the scheduler hold back files that do not conflict.
      EXPECT_EQ(names[i].writes, std::vector<std::string>{nameKey(c.pictures[i])}) << c.what << " " << i;
      EXPECT_EQ(names[i].reads, nameKey(c.listed[i].path)) << c.what << " " << i;
      // The report shows the part below the output's folder.
      EXPECT_EQ(names[i].place.substr(names[i].belowFrom), c.listed[i].below) << c.what << " " << i;
    }
  }
  // The screen writes nothing.
  NamingRun screen;
  const RunOutputs beside;
  // `pictureExtension` is left empty here, and that alone tells the naming that no picture is
  // written.
  EXPECT_TRUE(named({{"a.m8", "a.m8"}}, screen, beside)[0].writes.empty());
}

// A picture's texture: its path by the kind made, and the files it may write.
TEST(NameOutputs, PicturesToTextures) {
  struct Case {
    const char* what;
    const char* outputFolder;
    Listed listed;
    const TextureKind* typed;
    // A null in `m8` or `m32` means that kind is not made in the row because -M named the other
    // one; its path is then left out of the expected writes.
    const char* m8;        // the texture's path when an M8 file is made
    const char* m32;       // and an M32 file
    const char* original;  // where its original lies below the sources
    const TextureKind* namedKind;
  };
  const TextureKind* M8 = &m8Kind();
  const TextureKind* M32 = &m32Kind();
  const Case cases[] = {
      {"beside the picture", "", {"up/castle/wall01.png", "castle/wall01.png"}, nullptr, "up/castle/wall01.m8",
       "up/castle/wall01.m32", "castle/wall01", nullptr},
      {"below -O", "mod", {"up/castle/Wall01.PNG", "castle/Wall01.PNG"}, nullptr, "mod/castle/Wall01.M8",
       "mod/castle/Wall01.M32", "castle/Wall01", nullptr},
      {"two extensions", "mod", {"up/models/!skin.pcx.png", "models/!skin.pcx.png"}, nullptr,
       "mod/models/!skin.pcx.m8", "mod/models/!skin.pcx.m32", "models/!skin.pcx", nullptr},
      {"NAME.m32.png stands for NAME.m32", "mod", {"up/menu/digit.m32.png", "menu/digit.m32.png"}, nullptr,
       "mod/menu/digit.m32.m8", "mod/menu/digit.m32", "menu/digit.m32", M32},
      {"also with -M32 typed", "mod", {"up/menu/digit.m32.png", "menu/digit.m32.png"}, M32, nullptr,
       "mod/menu/digit.m32", "menu/digit.m32", M32},
      {"NAME.M8.PNG stands for NAME.M8", "", {"digit.M8.PNG", "digit.M8.PNG"}, nullptr, "digit.M8", "digit.M8.M32",
       "digit.M8", M8},
      {"no extension", "mod", {"up/flat", "flat"}, nullptr, "mod/flat.m8", "mod/flat.m32", "flat", nullptr},
      {"a picture in an archive", "mod", {"up.pak/pics/menu.png", "pics/menu.png"}, M8, "mod/pics/menu.m8", nullptr,
       "pics/menu", nullptr},
  };
  for (const Case& c : cases) {
    NamingRun run;
    run.toTexture = true;
    run.typedKind = c.typed;
    const RunOutputs outputs(c.outputFolder);
    const OutputName name = named({c.listed}, run, outputs)[0];
    EXPECT_EQ(name.namedKind, c.namedKind) << c.what;
    EXPECT_EQ(name.originalStem(), c.original) << c.what;
    // Built in the order M8, then M32, because the vectors are compared element by element and the
    // order is part of the match.
    std::vector<std::string> writes;
    if (c.m8) {
      EXPECT_EQ(name.texturePath(*M8), c.m8) << c.what;
      writes.push_back(nameKey(c.m8));
    }
    if (c.m32) {
      EXPECT_EQ(name.texturePath(*M32), c.m32) << c.what;
      writes.push_back(nameKey(c.m32));
    }
    // With -M typed only that kind is written; otherwise either may be.
    EXPECT_EQ(name.writes, writes) << c.what;
    // The game path is the texture's path below its root, with or without -O.
    const std::string made = name.texturePath(c.m8 ? *M8 : *M32);
    const std::string game = name.gamePath(c.m8 ? *M8 : *M32);
    // The game path must be the tail of the texture's path. For "mod/castle/Wall01.M8" (20
    // characters) and "castle/Wall01.M8" (16), the part from position 4 is compared.
    EXPECT_EQ(made.substr(made.size() - game.size()), game) << c.what;
    EXPECT_EQ(game.substr(0, name.originalStem().size()), name.originalStem()) << c.what;
  }
}

// -D1, -D2: a picture writes its replacement alone, named by its texture's
// game path without the texture's extension.
TEST(NameOutputs, ReplacementPictures) {
  struct Case {
    int replacement;
    const char* outputFolder;
    Listed listed;
    const char* place;  // of the replacement
  };
  // The name passes through the texture's game path first, which explains the different endings.
  // "hero.m32.png" stands for hero.m32, and dropping that extension gives hero.png.
  // "!skin.pcx.png" makes !skin.pcx.m8, so its inner ".pcx" stays. The dot in the folder "v1.0" is
  // not taken for an extension.
  const Case cases[] = {
      {1, "mod", {"up/textures/castle/Wall01.png", "textures/castle/Wall01.png"},
       "mod/HDTextures/textures/castle/Wall01.png"},
      {2, "mod", {"up/textures/castle/wall01.PCX", "textures/castle/wall01.PCX"}, "mod/textures/castle/wall01.png"},
      {1, "mod", {"up/models/!skin.pcx.png", "models/!skin.pcx.png"}, "mod/HDTextures/models/!skin.pcx.png"},
      {1, "mod", {"up/skins/hero.m32.png", "skins/hero.m32.png"}, "mod/HDTextures/skins/hero.png"},  // NAME.m32's
      {2, "hd.pak", {"up/pics/v1.0/name", "pics/v1.0/name"}, "hd.pak/pics/v1.0/name.png"},
  };
  for (const Case& c : cases) {
    NamingRun run;
    run.toTexture = true;
    run.replacement = c.replacement;
    const RunOutputs outputs(c.outputFolder);
    const OutputName name = named({c.listed}, run, outputs)[0];
    EXPECT_EQ(name.replacement, c.place) << c.listed.path;
    EXPECT_EQ(name.writes, std::vector<std::string>{nameKey(c.place)}) << c.listed.path;
  }
  // Unlike `outputPathFor`, the extension stays ".png" in lower case even for a game path ending
  // in ".M8", while the rest keeps its spelling.
  EXPECT_EQ(replacementPath("Textures/Canyon/Canyon09.M8", 1), "HDTextures/Textures/Canyon/Canyon09.png");
}

// With -T a picture goes where its folder is in the game: its path below its
// file specification's folder, or else the longest tail of its path as typed that
// names an original, one answer for each folder.
TEST(NameOutputs, PicturesFindTheirFolderInTheGame) {
  fixture::TempFolder dir("m8tool-naming-");
  const std::string base = fixture::utf8(dir.path() / "base");
  for (const char* file : {"textures/Canyon/canyon09.m8", "textures/Palace/floor9.m8", "pics/menu.m8",
                           "Canyon/other.m8", "menu/digit.m32"}) {
    // An output stream does not create missing folders, so the parents must exist first.
    std::filesystem::create_directories(std::filesystem::path(base + "/" + file).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the sources are opened. The one-byte content serves only to make the file exist.
    std::ofstream(base + "/" + file) << "x";
  }
  const std::vector<uint8_t> pak = fixture::pakBytes({{"models/skin.m32", "x"}});
  // Binary mode keeps the archive's bytes unchanged on systems that translate line ends.
  std::ofstream(fixture::utf8(dir.path() / "Htic2-0.pak"), std::ios::binary)
      .write(reinterpret_cast<const char*>(pak.data()), static_cast<std::streamsize>(pak.size()));
  std::unique_ptr<OriginalSources> originals =
      OriginalSources::open({base, fixture::utf8(dir.path() / "Htic2-0.pak")});
  ASSERT_TRUE(originals->problems().empty());

  struct Case {
    const char* what;
    const char* outputFolder;
    std::vector<Listed> listed;
    std::vector<const char*> m8;   // the M8 file each makes
    std::vector<const char*> game; // its path below its root
  };
  // In the Palace row only floor9 has an original, yet the pictures listed before and after it
  // move to textures/Palace/ as well. In the row after it, Canyon/other.m8 exists, so the folder
  // stays at Canyon/ although textures/Canyon/canyon09.m8 would match a longer tail. The
  // letter-case row finds menu/digit.m32 from "UP/Menu" but keeps the typed spelling in the
  // result.
  const std::vector<Case> cases = {
      {"a picture named alone", "modch", {{"upscaled/textures/Canyon/canyon09.png", "canyon09.png"}},
       {"modch/textures/Canyon/canyon09.m8"}, {"textures/Canyon/canyon09.png"}},
      {"a narrower pattern: the tail of each folder, a new texture beside its neighbours", "pj",
       {{"upscaled/textures/new.png", "new.png"},
        {"upscaled/textures/Palace/new.png", "Palace/new.png"},
        {"upscaled/textures/Palace/floor9.png", "Palace/floor9.png"},
        {"upscaled/textures/Palace/later.png", "Palace/later.png"}},
       {"pj/new.m8", "pj/textures/Palace/new.m8", "pj/textures/Palace/floor9.m8", "pj/textures/Palace/later.m8"},
       {"new.png", "textures/Palace/new.png", "textures/Palace/floor9.png", "textures/Palace/later.png"}},
      {"the path below the file specification's folder first", "mod",
       {{"up/textures/Canyon/other.png", "Canyon/other.png"}, {"up/textures/Canyon/canyon09.png", "Canyon/canyon09.png"}},
       {"mod/Canyon/other.m8", "mod/Canyon/canyon09.m8"}, {"Canyon/other.png", "Canyon/canyon09.png"}},
      {"letter case and a kind in the name", "mod",
       {{"UP/Menu/digit.m32.png", "digit.m32.png"}, {"x/Models/skin.png", "skin.png"}},
       {"mod/Menu/digit.m32.m8", "mod/Models/skin.m8"}, {"Menu/digit.m32.png", "Models/skin.png"}},
      {"no tail climbs out", "mod", {{"../pics/menu.png", "menu.png"}, {"a/../pics/menu.png", "menu.png"}},
       {"mod/pics/menu.m8", "mod/pics/menu.m8"}, {"pics/menu.png", "pics/menu.png"}},
      {"no original anywhere", "mod", {{"up/textures/nowhere/x.png", "x.png"}}, {"mod/x.m8"}, {"x.png"}},
      {"without -O the outputs stay beside the pictures", "",
       {{"upscaled/textures/Canyon/canyon09.png", "canyon09.png"}}, {"upscaled/textures/Canyon/canyon09.m8"},
       {"textures/Canyon/canyon09.png"}},
  };
  NamingRun run;
  run.toTexture = true;
  // A borrowed pointer: `originals` must stay alive until the last `named` call below.
  run.originals = originals.get();
  for (const Case& c : cases) {
    const RunOutputs outputs(c.outputFolder);
    const std::vector<OutputName> names = named(c.listed, run, outputs);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(names[i].texturePath(m8Kind()), c.m8[i]) << c.what << " " << i;
      // Checked apart from the texture's path because the two can differ: without -O the texture
      // stays in upscaled/textures/Canyon/, while `gameBelow` still gives the place found in the
      // game.
      EXPECT_EQ(names[i].gameBelow, c.game[i]) << c.what << " " << i;
    }
  }
}

}  // namespace
}  // namespace m8
