/*
 * Pins the naming of sheets with a table of paths and their expected folders, then with page
 * numbers. Nothing is read from disk; the current folder is passed in as text.
 */
#include "pipeline/sheet_names.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(SheetNames, FolderOfAListedFile) {
  struct Case {
    const char* directoryPart;
    const char* name;
    const char* expect;
  };
  // The current folder is "/games/h2" for each row, so "h2" is expected where the path resolves to
  // it and "games" one level up. "base/../" cancels itself out and ends up like an empty path.
  for (const Case& c : std::vector<Case>{
           {"base/", "textures/Palace/wall.m8", "textures/Palace"},
           {"base/Htic2-0.pak/", "textures/palace/wall.m8", "textures/palace"},  // the same folder as loose
           {"base/", "wall.m8", "base"},
           {"/games/h2/base/", "wall.m8", "base"},
           {"base/Htic2-0.PAK/", "wall.m8", "Htic2-0"},
           {"base/Htic2-0.pak/textures/", "wall.m8", "textures"},
           {"", "wall.m8", "h2"},
           {"./", "wall.m8", "h2"},
           {"../", "wall.m8", "games"},
           {"base/../", "wall.m8", "h2"},
           {"/", "wall.m8", "sheet"},
       }) {
    EXPECT_EQ(sheetFolderOf(c.directoryPart, c.name, "/games/h2"), c.expect) << c.directoryPart << c.name;
  }
  // A current folder that is the root has no elements, so the fallback name is used.
  EXPECT_EQ(sheetFolderOf("", "wall.m8", "/"), "sheet");
}

TEST(SheetNames, PagesAfterTheFirstAreNumberedFromTwo) {
  EXPECT_EQ(sheetPathOf("sheets", "textures/Palace", 0), "sheets/textures/Palace.png");
  EXPECT_EQ(sheetPathOf("sheets/", "textures/Palace", 1), "sheets/textures/Palace.2.png");
  EXPECT_EQ(sheetPathOf("out", "base", 2), "out/base.3.png");
}

}  // namespace
}  // namespace m8
