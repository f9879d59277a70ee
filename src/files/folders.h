#pragma once
// Making the folders an output needs.
#include <string>

namespace m8 {

// Makes `folder` and every folder above it that is missing ("" and a root
// need nothing). False with *reason naming the folder that could not be
// made and why ("png/castle: Permission denied").
bool makeFolders(const std::string& folder, std::string* reason);

}  // namespace m8
