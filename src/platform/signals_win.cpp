#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/console_win.h"
#include "platform/signals.h"
#include "platform/stop_line.h"
#include "platform/utf16_win.h"

namespace m8 {
namespace {

// The control handler runs on a thread of its own while the program goes
// on: it only reads fixed buffers that the flags below publish. These are
// the program's only process-wide state.
constexpr int kSlots = 72;  // the output of every worker, and spare
constexpr int kPathMax = 32768;  // the longest path Windows knows, in UTF-16 units
constexpr int kExitStatus = 130;  // as for SIGINT elsewhere
char gRestore[256];
std::atomic<int> gRestoreLength{0};

wchar_t gTempPaths[kSlots][kPathMax];
std::atomic<bool> gTempUsed[kSlots];
std::atomic<bool> gSlotTaken[kSlots];
// Threads inside an ExitSignalsHeld, and whether the program is ending
// (then no thread enters one any more).
std::atomic<int> gHolding{0};
std::atomic<bool> gExiting{false};

BOOL WINAPI onControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  gExiting.store(true);
  // The control handler has a thread of its own; a held step ends within a
  // system call or two (a console write held up by a selection gets a bound).
  for (int waited = 0; waited < 1000 && gHolding.load() > 0; ++waited) Sleep(1);
  for (int i = 0; i < kSlots; ++i) {
    // Open outputs are shared for deletion: they go once the process ends.
    if (gTempUsed[i].load()) DeleteFileW(gTempPaths[i]);
  }
  const int length = gRestoreLength.load();
  if (length > 0) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), gRestore, static_cast<DWORD>(length), &put, nullptr);
  }
  char line[kStopLineMax];
  if (const int n = composeStopLine(line); n > 0) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &put, nullptr);
  }
  restoreConsoleModes();
  // Like _exit: no clean-up runs on the main thread, which may be anywhere.
  TerminateProcess(GetCurrentProcess(), kExitStatus);
  return TRUE;
}

}  // namespace

void setSignalRestoreText(std::string_view restore) {
  gRestoreLength.store(0);
  const size_t n = restore.size() < sizeof gRestore ? restore.size() : sizeof gRestore;
  std::memcpy(gRestore, restore.data(), n);
  gRestoreLength.store(static_cast<int>(n));
}


void installExitSignalHandlers(std::string_view restore) {
  setSignalRestoreText(restore);
  SetConsoleCtrlHandler(onControl, TRUE);
}

namespace {
thread_local int tHolds = 0;
}  // namespace

ExitSignalsHeld::ExitSignalsHeld() {
  if (tHolds++ > 0) return;
  gHolding.fetch_add(1);
  if (gExiting.load()) {
    gHolding.fetch_sub(1);  // nothing will be created: the handler need not wait
    Sleep(INFINITE);        // it removes the files and ends the process
  }
}

ExitSignalsHeld::~ExitSignalsHeld() {
  if (--tHolds == 0) gHolding.fetch_sub(1);
}

int registerTempFile(const char* path) {
  const std::wstring wide = toSystemPath(path);  // removable at a signal however long it is
  if (wide.size() >= static_cast<size_t>(kPathMax)) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (gSlotTaken[i].exchange(true)) continue;
    std::memcpy(gTempPaths[i], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    gTempUsed[i].store(true);
    return i;
  }
  return -1;
}

// The control handler has a thread of its own: nothing to keep away from workers.
// The control handler has a thread of its own: no thread needs keeping from it.
ExitSignalsKeptFromNewThreads::ExitSignalsKeptFromNewThreads() = default;
ExitSignalsKeptFromNewThreads::~ExitSignalsKeptFromNewThreads() = default;

void unregisterTempFile(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  gTempUsed[slot].store(false);
  gSlotTaken[slot].store(false);
}

}  // namespace m8
