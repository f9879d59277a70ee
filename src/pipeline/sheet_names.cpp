/*
 * Works out where a contact sheet is saved, from the text of the paths alone. sheetFolderOf picks
 * the folder a file's sheets are named after, and sheetPathOf joins that to the output folder with
 * a page number and the extension.
 */
#include "pipeline/sheet_names.h"

#include <vector>

#include "base/ascii.h"
#include "platform/path.h"

namespace m8 {
namespace {

// The elements of a path, "." and empty ones left out, ".." taking the one before away.
std::vector<std::string> elementsOf(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the end, so the last element is taken even without a separator after it.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isPathSeparator(path[i])) continue;
    const std::string_view e = path.substr(start, i - start);
    start = i + 1;
    if (e.empty() || e == ".") continue;
    // A ".." with nothing before it to cancel is kept, for the caller to resolve against the
    // current folder.
    if (e == ".." && !out.empty() && out.back() != "..") {
      out.pop_back();
    } else {
      out.emplace_back(e);
    }
  }
  return out;
}

}  // namespace

std::string sheetFolderOf(std::string_view directoryPart, std::string_view name, std::string_view currentFolder) {
  const size_t slash = name.find_last_of('/');
  // A name with folders of its own decides alone; the other two arguments are not looked at.
  if (slash != std::string_view::npos) return std::string(name.substr(0, slash));
  std::vector<std::string> folders = elementsOf(directoryPart);
  // Relative to the current folder: its own elements first.
  const bool absolute = !directoryPart.empty() && (isPathSeparator(directoryPart[0]) ||
                                                   (directoryPart.size() >= 2 && directoryPart[1] == ':'));
  // The current folder is needed only when the path names no folder or climbs out of it: "../" in
  // "/games/h2" leaves "games", while "base/" stands as it is.
  if (!absolute && (folders.empty() || folders.front() == "..")) {
    std::vector<std::string> all = elementsOf(currentFolder);
    for (const std::string& f : folders) {
      if (f == "..") {
        if (!all.empty()) all.pop_back();
      } else {
        all.push_back(f);
      }
    }
    folders = std::move(all);
  }
  if (folders.empty()) return "sheet";
  std::string last = folders.back();
  if (last.size() > 2 && last[1] == ':' && folders.size() == 1) last = last.substr(2);  // "C:" alone
  // The archive's extension goes in either case, "Htic2-0.PAK" giving "Htic2-0"; a folder called
  // just ".pak" keeps its name.
  if (last.size() > 4 && lowerAscii(last.substr(last.size() - 4)) == ".pak") last.resize(last.size() - 4);
  return last.empty() ? "sheet" : last;
}

std::string sheetPathOf(std::string_view outputFolder, std::string_view folder, size_t page) {
  std::string path(outputFolder);
  if (!path.empty() && !isPathSeparator(path.back())) path += '/';
  path += folder;
  // Pages count from 0 but are shown from 1, and the first carries no number: page 1 gives ".2".
  if (page > 0) path += "." + std::to_string(page + 1);
  return path + ".png";
}

}  // namespace m8
