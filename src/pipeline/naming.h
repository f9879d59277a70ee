#pragma once
// How an output is named after its input.
#include <string>
#include <string_view>

namespace m8 {

// The output path for an input path: its extension replaced by `extension`
// (or appended when the file name has none, never cutting into the
// directory part), written in capitals when the input's extension holds a
// capital letter or the system ignores letter case, and in lower case otherwise.
std::string outputPathFor(std::string_view inputPath, std::string_view extension);
// Where an input goes under an output folder (-O): the folder, then the
// input's path below its specification's folder, so the tree is mirrored.
// The folder is taken as typed; a separator is put between the two unless
// the folder ends in one (or is empty, or is a bare drive "C:" on Windows).
std::string mirroredPath(std::string_view outputFolder, std::string_view below);
// The part of a path after its last folder separator.
std::string_view bareName(std::string_view path);

}  // namespace m8
