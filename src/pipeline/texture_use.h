#pragma once
// How the game shows a texture, by its path in the game: a wall's texture
// coordinates are divided by the size stored in its file, the interface's
// pictures are drawn at their stored size, and a skin's or sprite's
// coordinates are fractions of it. So a texture made at another size than
// its original shows differently on walls and on the screen, and the same
// elsewhere.
#include <string>
#include <string_view>

#include "files/originals.h"

namespace m8 {

enum class TextureUse {
  kWorld,      // below a folder named "textures": walls
  kInterface,  // below "pics" or "book", or a name ending in "_i" (the icons of players and skins)
  kAnySize,    // skins, sprites, models
};

// The use of the texture at `gamePath` ("/" or "\" between its elements,
// letter case ignored); a folder of any level counts.
TextureUse textureUseOf(std::string_view gamePath);

// The path of an original that names its use: its path below its source,
// after the source's own name ("base/textures/lava1.m8"), so that a source
// given as base/textures counts as the textures folder it is.
std::string gamePathOf(const OriginalPlace& place);

}  // namespace m8
