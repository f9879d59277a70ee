// Runs a program as Explorer does when a user double-clicks it or drops files
// on it: on a console of its own, with that console as its standard input
// and output. The program's screen is read back and a key is pressed for it
// when it asks for one; what happened is written to this program's own
// standard output:
//
//   exit: N | timeout
//   waited: yes | no
//   screen:
//   <the console's lines up to the cursor>
//
// "waited: yes" when the program still ran with "Press any key to close this
// window." on its screen, and ended only once a key was pressed.
//
//   console_host [--after FILE | --after-seconds N] [--pipes] [--key-first] [--timeout SECONDS]
//                -- PROGRAM [ARGUMENTS...]
//
// With --key-first a key is pressed as soon as the console is joined, while
// the program still runs: it must not answer the question asked later.
//
// With --pipes the program gets its console of its own but pipes for its
// standard input and output, as a program that runs it and reads its output
// does; the screen is then what came through the pipe.
//
// The screen is read by joining the program's console, which makes two
// processes on it: that happens only once FILE exists (an output the run
// writes, so the program is well past its start), or after N seconds.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const wchar_t kPrompt[] = L"Press any key to close this window.";

std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The console's lines from the top to the cursor's line, blanks at their
// ends removed.
std::wstring screenText() {
  const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return {};
  std::wstring text;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out, &info) && info.dwSize.X > 0) {
    const int width = info.dwSize.X;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      std::wstring line(static_cast<size_t>(width), L' ');
      DWORD got = 0;
      ReadConsoleOutputCharacterW(out, line.data(), static_cast<DWORD>(width), COORD{0, row}, &got);
      line.resize(got);
      const size_t end = line.find_last_not_of(L' ');
      line.resize(end == std::wstring::npos ? 0 : end + 1);
      text += line + L"\n";
    }
  }
  CloseHandle(out);
  return text;
}

bool pressKey() {
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  INPUT_RECORD keys[2] = {};
  for (INPUT_RECORD& key : keys) {
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = 'A';
    key.Event.KeyEvent.uChar.UnicodeChar = L'a';
  }
  keys[0].Event.KeyEvent.bKeyDown = TRUE;
  DWORD put = 0;
  const bool ok = WriteConsoleInputW(in, keys, 2, &put) && put == 2;
  CloseHandle(in);
  return ok;
}

void usage() {
  std::fputs("usage: console_host [--after FILE | --after-seconds N] [--pipes] [--key-first] [--timeout SECONDS] "
             "-- PROGRAM [ARGS...]\n",
             stderr);
  std::exit(2);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring after;
  DWORD afterMs = 0;
  DWORD timeoutMs = 60000;
  bool pipes = false;
  bool keyFirst = false;
  int first = 1;
  for (; first < argc; ++first) {
    const std::wstring arg = argv[first];
    if (arg == L"--") {
      ++first;
      break;
    }
    if (arg == L"--pipes") {
      pipes = true;
      continue;
    }
    if (arg == L"--key-first") {
      keyFirst = true;
      continue;
    }
    if (first + 1 >= argc) usage();
    if (arg == L"--after") {
      after = argv[++first];
    } else if (arg == L"--after-seconds") {
      afterMs = static_cast<DWORD>(_wtoi(argv[++first])) * 1000;
    } else if (arg == L"--timeout") {
      timeoutMs = static_cast<DWORD>(_wtoi(argv[++first])) * 1000;
    } else {
      usage();
    }
  }
  if (first >= argc) usage();
  std::wstring command;
  for (int i = first; i < argc; ++i) command += (command.empty() ? L"" : L" ") + quoted(argv[i]);

  // This program's own output goes where it was started from; the program
  // run gets a console of its own, without a window.
  const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
  FreeConsole();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (pipes) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (!CreatePipe(&inRead, &inWrite, &inherited, 0) || !CreatePipe(&outRead, &outWrite, &inherited, 0)) return 2;
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, pipes ? TRUE : FALSE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "console_host: cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  if (pipes) {
    // Its input stays open (a wait for a key there would never end) until
    // it has ended; its output is read as it comes.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    std::string piped;
    const ULONGLONG pipeDeadline = GetTickCount64() + timeoutMs;
    for (;;) {
      DWORD ready = 0;
      if (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &ready, nullptr)) break;  // closed: it ended
      if (ready > 0) {
        std::string chunk(ready, '\0');
        DWORD got = 0;
        if (!ReadFile(outRead, chunk.data(), ready, &got, nullptr)) break;
        piped.append(chunk, 0, got);
      } else if (GetTickCount64() >= pipeDeadline) {
        break;
      } else {
        Sleep(20);
      }
    }
    const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    DWORD code = 0;
    if (ended) GetExitCodeProcess(process.hProcess, &code);
    if (!ended) TerminateProcess(process.hProcess, 255);
    CloseHandle(inWrite);
    const std::string out = (ended ? "exit: " + std::to_string(code) : std::string("exit: timeout")) +
                            "\nwaited: no\nscreen:\n" + piped;
    DWORD put = 0;
    WriteFile(report, out.data(), static_cast<DWORD>(out.size()), &put, nullptr);
    return 0;
  }
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  const ULONGLONG joinAt = GetTickCount64() + afterMs;
  const auto running = [&process] { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; };
  const auto ready = [&] {
    if (!after.empty()) return GetFileAttributesW(after.c_str()) != INVALID_FILE_ATTRIBUTES;
    return GetTickCount64() >= joinAt;
  };
  while (running() && !ready() && GetTickCount64() < deadline) Sleep(20);

  bool waited = false;
  bool joined = false;
  std::wstring screen;
  if (running() && AttachConsole(process.dwProcessId)) {
    joined = true;
    if (keyFirst) pressKey();
    bool prompted = false;
    while (running() && GetTickCount64() < deadline) {
      screen = screenText();
      if (screen.find(kPrompt) != std::wstring::npos) {
        prompted = true;
        break;
      }
      Sleep(50);
    }
    if (prompted) {
      Sleep(300);  // still there: waiting for the key, not just ending
      if (running() && pressKey()) {
        const ULONGLONG now = GetTickCount64();
        waited = now < deadline &&
                 WaitForSingleObject(process.hProcess, static_cast<DWORD>(deadline - now)) == WAIT_OBJECT_0;
      }
    }
  }
  const ULONGLONG now = GetTickCount64();
  const bool ended =
      WaitForSingleObject(process.hProcess, now < deadline ? static_cast<DWORD>(deadline - now) : 0) ==
      WAIT_OBJECT_0;
  if (joined) screen = screenText();
  std::string out;
  if (ended) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    out = "exit: " + std::to_string(code) + "\n";
  } else {
    TerminateProcess(process.hProcess, 255);
    out = "exit: timeout\n";
  }
  out += std::string("waited: ") + (waited ? "yes" : "no") + "\n";
  out += "screen:\n" + utf8(screen);
  DWORD put = 0;
  WriteFile(report, out.data(), static_cast<DWORD>(out.size()), &put, nullptr);
  return 0;
}
