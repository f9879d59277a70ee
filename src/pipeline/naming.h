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
// The same by the rule of a system that tells names apart by letter case
// (capitals only after an input's extension that holds one) when
// `capitalsAlways` is false, whatever this system does: the names inside an
// archive, which must be the same wherever it is made.
std::string outputPathFor(std::string_view inputPath, std::string_view extension, bool capitalsAlways);
// The part of a path after its last folder separator.
std::string_view bareName(std::string_view path);

}  // namespace m8
