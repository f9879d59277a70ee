/*
 * Pins down the conversions at the Windows boundary: whole strings both ways, text arriving in
 * pieces, and paths in ordinary or extended form. Malformed input is part of the contract, so the
 * exact number of replacement characters is compared. The last path test changes the current
 * folder of the whole process and restores it before checking its results.
 */
#include "platform/utf16_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace m8 {
namespace {

struct TextCase {
  std::string utf8;
  std::wstring utf16;
};

TEST(Utf16, NamesGoBothWays) {
  const std::vector<TextCase> cases = {
      {"", L""},
      {"BRICK.M8", L"BRICK.M8"},
      {"Brique \xc3\xa9t\xc3\xa9.m8", L"Brique \u00e9t\u00e9.m8"},
      {"\xe6\x97\xa5\xe6\x9c\xac.m8", L"\u65e5\u672c.m8"},
      {"\xf0\x9f\x98\x80.m8", L"\xd83d\xde00.m8"},  // beyond U+FFFF: a surrogate pair
      {"C:\\TEX\\\xe2\x96\x80", L"C:\\TEX\\\u2580"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16, LoneSurrogatesInNamesSurviveTheRoundTrip) {
  // NTFS takes any 16-bit units as a name; such a file must still open.
  const std::vector<std::wstring> names = {
      {L'a', wchar_t(0xD800), L'b'},
      {wchar_t(0xDC00), L'.', L'm', L'8'},
      {wchar_t(0xDBFF)},
      {wchar_t(0xDE00), wchar_t(0xD83D)},  // the wrong order is two lone ones
  };
  for (const std::wstring& name : names) {
    const std::string utf8 = toUtf8(name);
    EXPECT_EQ(toUtf16(utf8), name);
  }
  // 0xD800 splits into the bits 1101, 100000 and 000000, giving ED A0 80. The literal is split
  // because "b" would otherwise be read as one more hex digit of \x80.
  EXPECT_EQ(toUtf8(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xed\xa0\x80" "b");
}

TEST(Utf16, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // Decoding resumes one byte after a bad lead, so each byte of a broken sequence can yield its
  // own U+FFFD. E0 needs a second byte from A0 up, so E0 80 AF fails at E0, and then 80 and AF
  // fail as leads: three in all.
  const std::vector<TextCase> cases = {
      {"\xff", L"\ufffd"},
      {"a\x80z", L"a\ufffdz"},
      {"\xc3", L"\ufffd"},                   // cut short at the end
      {"\xc0\xaf", L"\ufffd\ufffd"},         // overlong "/"
      {"\xe0\x80\xaf", L"\ufffd\ufffd\ufffd"},
      {"\xf4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"\xc3(", L"\ufffd("},
  };
  for (const TextCase& c : cases) EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.utf8.size();
}

TEST(Utf8Decoder, CharactersCutBetweenPiecesComeOutWhole) {
  const std::string text = "a\xc3\xa9\xe2\x96\x80\xf0\x9f\x98\x80z";  // a é ▀ 😀 z
  const std::wstring expected = L"a\u00e9\u2580\xd83d\xde00z";
  // Tries each pair of cuts in the 11 bytes, equal ones included, so pieces may be empty. With a
  // cut at 2, the first piece "a\xc3" gives only "a" and C3 waits for A9.
  for (size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
    for (size_t cut2 = cut1; cut2 <= text.size(); ++cut2) {
      Utf8Decoder decoder;
      std::wstring out = decoder.decode(text.substr(0, cut1));
      out += decoder.decode(text.substr(cut1, cut2 - cut1));
      out += decoder.decode(text.substr(cut2));
      out += decoder.finish();
      ASSERT_EQ(out, expected) << cut1 << "," << cut2;
    }
  }
}

TEST(Utf8Decoder, WhatIsLeftAtTheEndIsReplaced) {
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.decode("ok\xe2\x96"), L"ok");
  // Both held bytes are replaced singly: E2 lacks its third byte, and 96 cannot begin a sequence.
  EXPECT_EQ(decoder.finish(), L"\ufffd\ufffd");
  EXPECT_EQ(decoder.decode("\x80"), L"\ufffd") << "nothing is held over a finish";
  EXPECT_EQ(decoder.decode("\xc3"), L"");
  EXPECT_EQ(decoder.decode("x"), L"\ufffdx") << "a sequence broken off is replaced";
}

TEST(SystemPath, LongPathsTakeTheExtendedForm) {
  EXPECT_EQ(extendedForm(L"C:\\a\\b"), L"\\\\?\\C:\\a\\b");
  EXPECT_EQ(extendedForm(L"\\\\server\\share\\x"), L"\\\\?\\UNC\\server\\share\\x");
  EXPECT_EQ(extendedForm(L"\\\\?\\C:\\x"), L"\\\\?\\C:\\x");
  // A relative path is measured in full, but when that is below 248 the text comes back as given,
  // slash included.
  EXPECT_EQ(toSystemPath("a/b.m8"), L"a/b.m8");  // short paths stay as they are
  std::string deep;
  // Ten names of 8 characters and twenty of 9, slashes included, make 260, over the limit whatever
  // the current folder is.
  for (int i = 0; i < 30; ++i) deep += "folder" + std::to_string(i) + "/";
  const std::wstring system = toSystemPath(deep + "wall.m8");
  EXPECT_EQ(system.rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(system.find(L'/'), std::wstring::npos);
  EXPECT_TRUE(system.ends_with(L"\\folder29\\wall.m8"));
}

TEST(SystemPath, AShortNameBelowADeepCurrentFolderIsLong) {
  wchar_t old[MAX_PATH];
  const DWORD oldLength = GetCurrentDirectoryW(MAX_PATH, old);
  // Keeps the unsigned 245 - oldLength below from wrapping. A buffer too small also ends here, as
  // the call then returns the size it needs.
  if (oldLength == 0 || oldLength > 200) GTEST_SKIP() << "the current folder is too deep already";
  // A folder of 246 characters may still be made and made current; a name below it passes 248.
  const std::wstring folder = std::wstring(old) + L"\\" + std::wstring(245 - oldLength, L'd');
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  const std::wstring below = toSystemPath("x.m8");
  // Windows does not remove a folder that is a process's current one, so this comes first.
  SetCurrentDirectoryW(old);
  RemoveDirectoryW(folder.c_str());
  // 246 characters and the 5 of "\x.m8" make 251, past the limit of 248.
  EXPECT_EQ(below, extendedForm(folder + L"\\x.m8"));
  // At 246 and absolute, it is returned without asking the system, so the folder need not exist
  // any more.
  EXPECT_EQ(toSystemPath(toUtf8(folder)), folder);  // short enough as it is
}

}  // namespace
}  // namespace m8
