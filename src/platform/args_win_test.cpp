/*
 * Runs argumentsOf over a table of command lines and compares the UTF-8 words it returns. The
 * cases cover quoting, escaped quotes, empty arguments, runs of blanks, and a wildcard that must
 * stay unexpanded.
 */
#include "platform/args_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf16_win.h"

namespace m8 {
namespace {

struct ArgumentsCase {
  std::wstring commandLine;
  std::vector<std::string> arguments;
};

TEST(ArgumentsOf, SplitsLikeWindowsAndGivesUtf8) {
  const std::vector<ArgumentsCase> cases = {
      {L"m8tool.exe", {}},
      {L"\"C:\\Program Files\\M8\\m8tool.exe\" -F1 brick.m8", {"-F1", "brick.m8"}},
      {L"m8tool -F1 \"C:\\Tex Dir\\Brique \u00e9.m8\"", {"-F1", "C:\\Tex Dir\\Brique \xc3\xa9.m8"}},
      {L"m8tool C:\\TEX\\*.M8", {"C:\\TEX\\*.M8"}},
      {L"m8tool \u65e5\u672c.m8 \xd83d\xde00", {"\xe6\x97\xa5\xe6\x9c\xac.m8", "\xf0\x9f\x98\x80"}},
      {L"m8tool \"a\\\"b\" \"\" end", {"a\"b", "", "end"}},
      {L"m8tool   -X\t-L  ", {"-X", "-L"}},
  };
  for (const ArgumentsCase& c : cases) {
    // In the emoji case the surrogate pair D83D DE00 must join into the four bytes F0 9F 98 80,
    // not be converted half by half.
    EXPECT_EQ(argumentsOf(c.commandLine.c_str()), c.arguments) << toUtf8(c.commandLine);
  }
}

TEST(ArgumentsOf, NothingForNoCommandLine) { EXPECT_TRUE(argumentsOf(nullptr).empty()); }

}  // namespace
}  // namespace m8
