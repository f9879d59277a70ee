/*
 * Drives environment() and the key functions against live process state. One test sets a variable
 * through the wide API and reads it back as UTF-8; the other swaps standard input for a pipe. Both
 * change state shared by the whole process, so they put it back before they end.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace m8 {
namespace {

TEST(WindowsEnvironment, ValuesComeInUtf8) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"M8TOOL_TEST_VALUE", L"\u00c9quipe \u65e5\u672c"));
  const char* value = environment("M8TOOL_TEST_VALUE");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), "\xc3\x89quipe \xe6\x97\xa5\xe6\x9c\xac");

  ASSERT_TRUE(SetEnvironmentVariableW(L"M8TOOL_TEST_VALUE", L""));
  value = environment("M8TOOL_TEST_VALUE");
  ASSERT_NE(value, nullptr) << "set but empty is not unset";
  EXPECT_EQ(std::string(value), "");

  // Long enough that a small fixed buffer would cut it.
  const std::wstring longValue(5000, L'x');
  ASSERT_TRUE(SetEnvironmentVariableW(L"M8TOOL_TEST_VALUE", longValue.c_str()));
  value = environment("M8TOOL_TEST_VALUE");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), std::string(5000, 'x'));

  // A null value removes the variable, unlike the empty string above.
  ASSERT_TRUE(SetEnvironmentVariableW(L"M8TOOL_TEST_VALUE", nullptr));
  EXPECT_EQ(environment("M8TOOL_TEST_VALUE"), nullptr);
}

TEST(WindowsKeys, NoKeyToWaitForWithoutAConsole) {
  // Standard input from a pipe: the answer comes at once, nothing is read.
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  DWORD put = 0;
  // One byte waits in the pipe, so a read would show as a count of 0 below.
  ASSERT_TRUE(WriteFile(writeEnd, "k", 1, &put, nullptr));
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_INPUT_HANDLE, readEnd));
  EXPECT_FALSE(stdinIsTerminal());
  EXPECT_FALSE(waitForKey());
  // Restored before the next ASSERT, which leaves the test at once when it fails.
  SetStdHandle(STD_INPUT_HANDLE, saved);
  DWORD waiting = 0;
  ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 1u) << "the byte is still in the pipe";
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
}

}  // namespace
}  // namespace m8
