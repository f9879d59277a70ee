#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"

namespace m8 {
namespace {

// The handler may only touch what is async-signal-safe: fixed buffers, a
// write and unlinks. These are the program's only process-wide state.
constexpr int kSlots = 8;
constexpr int kPathMax = 4096;
char gRestore[256];
volatile sig_atomic_t gRestoreLength = 0;
char gTempPaths[kSlots][kPathMax];
volatile sig_atomic_t gTempUsed[kSlots];
// The terminal's input mode before the program changed it, given back if a
// signal comes while it is changed (a key awaited in raw mode).
termios gTerminalMode;
volatile sig_atomic_t gHaveTerminalMode = 0;
volatile sig_atomic_t gTerminalModeChanges = 0;

void onSignal(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    if (gTempUsed[i]) unlink(gTempPaths[i]);
  }
  // A background job that touches its terminal gets SIGTTOU, whose default
  // is to stop: ignored here, the handler always runs to its end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, nullptr);
  if (gTerminalModeChanges > 0 && gHaveTerminalMode) tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalMode);
  if (gRestoreLength > 0) {
    ssize_t ignored = write(STDOUT_FILENO, gRestore, static_cast<size_t>(gRestoreLength));
    (void)ignored;
  }
  _exit(128 + sig);
}

}  // namespace

void setSignalRestoreText(std::string_view restore) {
  gRestoreLength = 0;
  const size_t n = restore.size() < sizeof gRestore ? restore.size() : sizeof gRestore;
  std::memcpy(gRestore, restore.data(), n);
  gRestoreLength = static_cast<sig_atomic_t>(n);
}

void installExitSignalHandlers(std::string_view restore) {
  setSignalRestoreText(restore);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGHUP);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a failed write, not a silent death
}

namespace {

sigset_t exitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

ExitSignalsHeld::ExitSignalsHeld() {
  const sigset_t set = exitSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

ExitSignalsHeld::~ExitSignalsHeld() {
  const sigset_t set = exitSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int registerTempFile(const char* path) {
  const size_t n = std::strlen(path);
  if (n >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!gTempUsed[i]) {
      std::memcpy(gTempPaths[i], path, n + 1);
      gTempUsed[i] = 1;
      return i;
    }
  }
  return -1;
}

void unregisterTempFile(int slot) {
  if (slot >= 0 && slot < kSlots) gTempUsed[slot] = 0;
}

void terminalModeChanging() {
  if (gTerminalModeChanges == 0) gHaveTerminalMode = tcgetattr(STDIN_FILENO, &gTerminalMode) == 0;
  gTerminalModeChanges = gTerminalModeChanges + 1;
}

void terminalModeRestored() {
  if (gTerminalModeChanges > 0) gTerminalModeChanges = gTerminalModeChanges - 1;
}

}  // namespace m8
