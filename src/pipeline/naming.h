#pragma once
// How an output is named after its input: the one place that says where
// each input of a run writes, decided for the whole run before any
// conversion begins. The pipelines write there, the batch loop's scheduler
// orders the files that write one output by it, and a NAME.m8/NAME.m32 pair
// is told apart by it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/png_text.h"

namespace m8 {

class OriginalSources;
class RunOutputs;
struct TextureKind;

// The output path for an input path: its extension replaced by `extension`
// (or appended when the file name has none, never cutting into the
// directory part), in capitals when the input's extension holds a capital
// letter and in lower case otherwise, on every system alike.
std::string outputPathFor(std::string_view inputPath, std::string_view extension);
// The part of a path after its last folder separator.
std::string_view bareName(std::string_view path);
// A path without its file name's extension ("a.v2/b.pcx" for
// "a.v2/b.pcx.png"; a file name without one as it is).
std::string_view withoutExtension(std::string_view path);
// The texture kind whose extension a name ends in ("digit.m32"), or nullptr.
const TextureKind* kindOfName(std::string_view name);
// A path as names are compared to tell whether two are one file: ASCII
// letters in lower case, every folder separator as "/", "." folders and
// doubled separators left out.
std::string nameKey(std::string_view path);

// The place of the replacement picture (-D1, -D2) of the texture at
// `gamePath` ("textures/castle/wall01.m8"), below the output folder or
// archive: the game path without its last extension and ".png", below
// "HDTextures/" with -D1 (`replacement` 1).
std::string replacementPath(std::string_view gamePath, int replacement);

// One input of a run, as the listing gives it.
struct NamingInput {
  std::string path;   // as typed: its file specification's folder, then `below`
  std::string below;  // its path below that folder, "/" between folders
};

// What a run's naming depends on.
struct NamingRun {
  // Pictures to textures; otherwise textures to pictures.
  bool toTexture = false;
  // Textures to pictures: the extension of the pictures written ("PNG");
  // empty when nothing is written (the screen).
  std::string_view pictureExtension{};
  // Textures to pictures: how the MipMap header text of a picture of that
  // format is read (nullptr: the format carries none).
  PictureText (*pictureText)(ByteSource& in) = nullptr;
  // Pictures to textures: the kind -M made the run give every texture
  // (typed, not its default), or nullptr.
  const TextureKind* typedKind = nullptr;
  // Pictures to textures: the sources of original textures (-T), or nullptr.
  OriginalSources* originals = nullptr;
  // Pictures to textures: -D1 or -D2, replacement pictures instead (0: none).
  int replacement = 0;
};

// Where one input's outputs go.
struct OutputName {
  // The path its outputs are named after: the input's own (beside it), or
  // its place below the output folder.
  std::string place;
  // Where the part below the output's folder begins in `place`: the part
  // the report shows.
  size_t belowFrom = 0;
  // The input's path below its root, its extension kept: its path below
  // its file specification's folder, or for a picture under -T the path
  // in the game its folder was found at ("textures/castle/wall01.png"):
  // where its original lies below the sources, and below -O its place.
  std::string gameBelow;

  // Textures to pictures: the picture's path ("" on the screen).
  std::string picturePath;
  // Textures to pictures: an M32 file's picture that keeps the kind in its
  // name (NAME.m32.png), because an M8 file of the run makes NAME.png, or
  // (`m8PictureThere`) an M8 file's picture is there as NAME.png already.
  bool keepsKind = false;
  bool m8PictureThere = false;
  // Textures to pictures: why the picture must not be written, or "": an
  // M8 file's over an M32 file's picture that no M32 file of the run moves.
  std::string refusal;

  // Pictures to textures: the kind the picture's name holds
  // (NAME.m32.png stands for NAME.m32), or nullptr.
  const TextureKind* namedKind = nullptr;
  // Pictures to textures: the path of the texture of `kind` made from it
  // ("mod/textures/castle/wall01.m8"; NAME.m32.png makes NAME.m32).
  std::string texturePath(const TextureKind& kind) const;
  // Pictures to textures: that texture's path below its root, its game
  // path ("textures/castle/wall01.m8"), whether or not it goes below an
  // output folder.
  std::string gamePath(const TextureKind& kind) const;
  // Pictures to textures with -D1 or -D2: the path of its replacement
  // picture, the only file it writes ("mod/HDTextures/textures/castle/wall01.png").
  std::string replacement;
  // Pictures to textures: where its original lies below the sources, without
  // an extension ("textures/castle/wall01"; "menu/digit.m32" when the name
  // holds the kind).
  std::string originalStem() const;

  // Every file the conversion may write, and the input it reads, as
  // nameKey gives them: a file waits for an earlier file of the run that
  // writes or reads one of these.
  std::vector<std::string> writes;
  std::string reads;
};

// The outputs of a run's inputs, in their order. `outputs` gives the
// output folder or archive (RunOutputs::placeOf).
//
// A picture there before the run (a file, or an entry of the archive
// updated) whose header text names a texture of the other kind is never
// replaced by the other kind's picture: an M32 file's picture then keeps
// its kind in its name, and an M8 file's is refused.
//
// Under -T a picture's folder may lie elsewhere than the game's: when no
// picture of a folder has its original at its path below its file
// file specification's folder, the folder is the longest tail of its path as
// typed (without a drive) at which a picture of it names an original in a
// source (upscaled/textures/Canyon/ for textures/Canyon/), the first such
// picture in list order deciding; every picture of the folder then goes
// there, its original found or not, so that a new texture lands beside its
// edited neighbours.
std::vector<OutputName> nameOutputs(const std::vector<NamingInput>& inputs, const NamingRun& run,
                                    const RunOutputs& outputs);

}  // namespace m8
