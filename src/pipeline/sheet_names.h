#pragma once
// Where a run's contact sheets (-F6) go: one set per folder of the game,
// named after the folder, mirrored below the output folder.
#include <cstddef>
#include <string>
#include <string_view>

namespace m8 {

// The folder a listed file's sheets are named after: its folders below the
// file specification's folder ("textures/Palace" for "textures/Palace/wall.m8"),
// or for a file in that folder itself the folder's own name ("base" for
// "base/", "Htic2-0" for the archive "base/Htic2-0.pak/", the current
// folder's name for "" or "./"; "sheet" when it has none, a root's).
std::string sheetFolderOf(std::string_view directoryPart, std::string_view name, std::string_view currentFolder);

// The path of a folder's sheet `page` (0 the first, of its first 256
// textures) below the output folder: FOLDER.png, then FOLDER.2.png and on.
std::string sheetPathOf(std::string_view outputFolder, std::string_view folder, size_t page);

}  // namespace m8
