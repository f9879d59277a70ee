/*
 * Checks the path placeOf builds from an output folder and an input's two paths; it only joins
 * strings, so no folder need exist.
 */
#include "pipeline/outputs.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(OutputPlace, BelowAnOutputFolderThePathBelowTheSpecificationsFolderIsMirrored) {
  struct Case {
    const char* folder;
    const char* path;
    const char* below;
    const char* expected;
  };
  // A separator is added only where the folder does not already end its directory part: "png"
  // gains a slash, "png/" does not.
  const Case cases[] = {
      {"", "base/castle/wall01.m8", "castle/wall01.m8", "base/castle/wall01.m8"},  // beside the input
      {"png", "base/castle/wall01.m8", "castle/wall01.m8", "png/castle/wall01.m8"},
      {"png/", "wall01.m8", "wall01.m8", "png/wall01.m8"},
      {"/abs/My Folder", "x/a/b.pcx", "a/b.pcx", "/abs/My Folder/a/b.pcx"},
      {"Base/Textures", "x.png", "x.png", "Base/Textures/x.png"},  // case as typed
#ifdef _WIN32
      {"out\\", "a/b.m8", "a/b.m8", "out\\a/b.m8"},
      {"C:", "a.m8", "a.m8", "C:a.m8"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(RunOutputs(c.folder).placeOf(c.path, c.below), c.expected) << c.folder;
}

}  // namespace
}  // namespace m8
