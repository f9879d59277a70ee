#include <windows.h>

#include <atomic>
#include <map>
#include <string>

#include "platform/console_win.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/utf16_win.h"

namespace m8 {
namespace {

// Standard output as found at start: a console (which then takes escape
// sequences for colours and cursor moves, and UTF-8) or a file or pipe.
class ConsoleSetup {
 public:
  ConsoleSetup() {
    out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE || !GetConsoleMode(out_, &mode)) return;
    isConsole_ = true;
    originalMode_ = mode;
    originalCodePage_ = GetConsoleOutputCP();
    const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    // Consoles before Windows 10 do not take escape sequences: plain lines there.
    escapes_ = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 || SetConsoleMode(out_, wanted);
    SetConsoleOutputCP(CP_UTF8);
    changed_ = true;
    active_.store(this);
  }
  ~ConsoleSetup() {
    restore();
    active_.store(nullptr);
  }
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;

  void restore() {
    if (!changed_.exchange(false)) return;
    SetConsoleMode(out_, originalMode_);
    if (originalCodePage_ != 0) SetConsoleOutputCP(originalCodePage_);
  }

  HANDLE out() const { return out_; }
  bool isConsole() const { return isConsole_; }
  bool takesEscapes() const { return isConsole_ && escapes_; }

  // The set-up in force, for the control handler (nullptr before or after).
  static ConsoleSetup* active() { return active_.load(); }

 private:
  HANDLE out_ = INVALID_HANDLE_VALUE;
  bool isConsole_ = false;
  bool escapes_ = false;
  DWORD originalMode_ = 0;
  UINT originalCodePage_ = 0;
  std::atomic<bool> changed_{false};
  static std::atomic<ConsoleSetup*> active_;
};

std::atomic<ConsoleSetup*> ConsoleSetup::active_{nullptr};

ConsoleSetup& consoleSetup() {
  static ConsoleSetup setup;
  return setup;
}

class StdoutSink : public OutputSink {
 public:
  void write(std::string_view bytes) override {
    // Whole, and before the text the control handler writes to give the
    // console back, whichever thread writes.
    const ExitSignalsHeld held;
    ConsoleSetup& setup = consoleSetup();
    if (setup.isConsole()) {
      writeConsole(setup.out(), decoder_.decode(bytes));
    } else {
      writeFile(setup.out(), bytes);
    }
  }

 private:
  // A console shows UTF-16 whatever its code page; a character cut between
  // two writes is held back until its rest comes.
  static void writeConsole(HANDLE out, std::wstring_view text) {
    while (!text.empty()) {
      const DWORD want = text.size() < 8192 ? static_cast<DWORD>(text.size()) : 8192;
      DWORD put = 0;
      if (!WriteConsoleW(out, text.data(), want, &put, nullptr) || put == 0) return;
      text.remove_prefix(put);
    }
  }
  static void writeFile(HANDLE out, std::string_view bytes) {
    while (!bytes.empty()) {
      const DWORD want = bytes.size() < (1u << 20) ? static_cast<DWORD>(bytes.size()) : (1u << 20);
      DWORD put = 0;
      // A closed pipe or a full disk: the report has nowhere to go.
      if (!WriteFile(out, bytes.data(), want, &put, nullptr) || put == 0) return;
      bytes.remove_prefix(put);
    }
  }

  Utf8Decoder decoder_;
};

bool isModifierKey(WORD key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT:
    case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_LWIN:
    case VK_RWIN: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

void restoreConsoleModes() {
  if (ConsoleSetup* setup = ConsoleSetup::active()) setup->restore();
}

OutputSink& standardOutput() {
  consoleSetup();
  static StdoutSink sink;
  return sink;
}

bool stdoutIsTerminal() { return consoleSetup().takesEscapes(); }

bool stdinIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

TerminalSize terminalSize() {
  TerminalSize size;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(consoleSetup().out(), &info)) {
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (rows > 0 && columns > 0) {
      size.rows = rows;
      size.columns = columns;
    }
  }
  return size;
}

bool waitForKey() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return false;
  // Key presses only: releases, lone Shift or Ctrl, mouse and focus events
  // do not count. Ctrl-C still reaches the control handler.
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got)) return false;
    if (got == 0 || record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (key.bKeyDown && !isModifierKey(key.wVirtualKeyCode)) return true;
  }
}

bool consoleClosesAtExit() {
  static const bool alone = [] {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
        !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
      return false;  // a pipe, a file or no console at all
    }
    // cmd.exe, PowerShell or any other program sharing the console counts.
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1;
  }();
  return alone;
}

void dropTypedKeys() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode)) FlushConsoleInputBuffer(in);
}

const char* environment(const char* name) {
  // The value in UTF-8, kept per name: it stays valid until the next call
  // for the same name.
  static std::map<std::string, std::string> values;
  const std::wstring wide = toUtf16(name);
  DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return nullptr;
  std::wstring value(size, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    if (n < size) {
      value.resize(n);
      break;
    }
    size = n;  // it grew in between
    value.assign(size, L'\0');
  }
  std::string& kept = values[name];
  kept = toUtf8(value);
  return kept.c_str();
}

}  // namespace m8
