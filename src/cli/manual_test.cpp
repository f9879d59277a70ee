/*
 * Checks the search for the manual and the lines shown about it, without reading a disk.
 * FindManual learns what exists only through its callback, so each case supplies a set of present
 * paths and compares the returned path and found flag. ShowManualPlace is run on a plain console
 * over a string sink, and the whole text is compared.
 */
#include "cli/manual.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "report/test_support.h"

namespace m8 {
namespace {

using fixture::StringSink;
using fixture::FixedClock;

TEST(FindManual, InstalledPlaceFirstThenBesideTheProgram) {
  // `present` stands in for the disk. With `found` false, `path` is still checked, as the place
  // the manual belongs in.
  struct Case {
    const char* program;
    std::set<std::string> present;
    std::string path;
    bool found;
  };
  const std::string doc = "/usr/share/doc/m8tool/M8TOOL.TXT";
  const Case cases[] = {
      {"/usr/bin/m8tool", {doc}, doc, true},
      {"/usr/bin/m8tool", {doc, "/usr/bin/M8TOOL.TXT"}, doc, true},
      {"/opt/m8/m8tool", {"/opt/m8/M8TOOL.TXT"}, "/opt/m8/M8TOOL.TXT", true},
      {"/home/u/.local/bin/m8tool", {"/home/u/.local/share/doc/m8tool/M8TOOL.TXT"},
       "/home/u/.local/share/doc/m8tool/M8TOOL.TXT", true},
      // Not found: the place it belongs in.
      {"/usr/bin/m8tool", {}, doc, false},
      {"/usr//bin//m8tool", {}, "/usr/share/doc/m8tool/M8TOOL.TXT", false},
      {"/bin/m8tool", {"/share/doc/m8tool/M8TOOL.TXT"}, "/share/doc/m8tool/M8TOOL.TXT", true},
      {"/m8tool", {"/M8TOOL.TXT"}, "/M8TOOL.TXT", true},
      {"/m8tool", {}, "/M8TOOL.TXT", false},
      {"/opt/m8/m8tool", {}, "/opt/m8/M8TOOL.TXT", false},
      {"/usr/local/BIN/m8tool", {}, "/usr/local/share/doc/m8tool/M8TOOL.TXT", false},
      {"/work/cabin/m8tool", {}, "/work/cabin/M8TOOL.TXT", false},
      {"", {"M8TOOL.TXT"}, "M8TOOL.TXT", false},
      {"m8tool", {"M8TOOL.TXT"}, "M8TOOL.TXT", false},
  };
  // For "/m8tool" both parent steps end at "/", so no installed place is built and only the one
  // beside the program is tried. For "/bin/m8tool" the prefix is "/", which already ends in a
  // separator, so none is added.
  for (const Case& c : cases) {
    std::set<std::string> asked;
    const ManualPlace place = FindManual(c.program, [&](const std::string& path) {
      asked.insert(path);
      return c.present.count(path) > 0;
    });
    EXPECT_EQ(place.path, c.path) << c.program;
    EXPECT_EQ(place.found, c.found) << c.program;
    // Whatever the layout, a lookup asks only for the manual itself, never for a folder or the
    // program.
    for (const std::string& path : asked) EXPECT_NE(path.find("M8TOOL.TXT"), std::string::npos) << path;
  }
}

#ifdef _WIN32
// The installed place under C:\Games is asked for first and is absent here. The program's folder
// is not named "bin", so the place beside it is also the answer when nothing exists.
TEST(FindManual, WindowsPathsKeepTheirSeparator) {
  const ManualPlace place = FindManual("C:\\Games\\m8tool\\m8tool.exe", [](const std::string& path) {
    return path == "C:\\Games\\m8tool\\M8TOOL.TXT";
  });
  EXPECT_TRUE(place.found);
  EXPECT_EQ(place.path, "C:\\Games\\m8tool\\M8TOOL.TXT");
  const ManualPlace missing = FindManual("C:\\Games\\m8tool\\m8tool.exe", [](const std::string&) {
    return false;
  });
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.path, "C:\\Games\\m8tool\\M8TOOL.TXT");
}
#endif

TEST(ShowManualPlace, NamesThePathOrWhereItBelongs) {
  // Plain mode leaves colour sequences out of the sink, so the expected strings are bare text.
  const auto shown = [](const ManualPlace& place) {
    StringSink sink;
    FixedClock clock;
    Console console(sink, Console::Mode::kPlain, clock);
    ShowManualPlace(console, place);
    console.finish();
    return sink.text;
  };
  EXPECT_EQ(shown({"/usr/share/doc/m8tool/M8TOOL.TXT", true}),
            "\n Manual: /usr/share/doc/m8tool/M8TOOL.TXT\n");
  EXPECT_EQ(shown({"/x/share/doc/m8tool/M8TOOL.TXT", false}),
            "\n Manual: M8TOOL.TXT is not installed (its place: /x/share/doc/m8tool/M8TOOL.TXT)\n");
  // A folder name cannot drive the terminal.
  EXPECT_EQ(shown({"/tmp/\x1b]0;x\x07/M8TOOL.TXT", true}), "\n Manual: /tmp/?]0;x?/M8TOOL.TXT\n");
}

}  // namespace
}  // namespace m8
