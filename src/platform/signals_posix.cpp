#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/stop_line.h"

namespace m8 {
namespace {

// The handler may only touch what is async-signal-safe: fixed buffers,
// lock-free atomics, a write and unlinks. These are the program's only
// process-wide state. One slot for the output of every worker, and spare.
constexpr int kSlots = 72;
constexpr int kPathMax = 4096;
char gRestore[256];
volatile sig_atomic_t gRestoreLength = 0;
char gTempPaths[kSlots][kPathMax];
enum SlotState : int { kFree = 0, kFilling = 1, kRegistered = 2 };
std::atomic<int> gSlotState[kSlots];
// Threads inside an ExitSignalsHeld, and whether the program is ending
// (then no thread enters one any more).
std::atomic<int> gHolding{0};
std::atomic<int> gExiting{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The terminal's input mode before the program changed it, given back if a
// signal comes while it is changed (a key awaited in raw mode).
termios gTerminalMode;
volatile sig_atomic_t gHaveTerminalMode = 0;
volatile sig_atomic_t gTerminalModeChanges = 0;


void onSignal(int sig) {
  gExiting.store(1);
  // A held step on another thread ends within a system call or two. (This
  // thread holds none: it has the signals blocked while it does.)
  for (int waited = 0; waited < 1000 && gHolding.load() > 0; ++waited) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  for (int i = 0; i < kSlots; ++i) {
    if (gSlotState[i].load() == kRegistered) unlink(gTempPaths[i]);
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
  char line[kStopLineMax];
  if (const int n = composeStopLine(line); n > 0) {
    ssize_t ignored = write(STDOUT_FILENO, line, static_cast<size_t>(n));
    (void)ignored;
  }
  _exit(128 + sig);
}

sigset_t exitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// The calling thread's holds and the signal mask it had before the first.
thread_local int tHolds = 0;
thread_local sigset_t tMaskBefore;
// The same for the threads starting workers.
thread_local int tKeptFromNew = 0;
thread_local sigset_t tMaskBeforeKept;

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

ExitSignalsHeld::ExitSignalsHeld() {
  if (tHolds++ > 0) return;
  const sigset_t set = exitSignals();
  pthread_sigmask(SIG_BLOCK, &set, &tMaskBefore);
  gHolding.fetch_add(1);
  if (gExiting.load()) {
    gHolding.fetch_sub(1);  // nothing will be created: the handler need not wait
    for (;;) pause();       // it is removing the files and ends the process
  }
}

ExitSignalsHeld::~ExitSignalsHeld() {
  if (--tHolds > 0) return;
  gHolding.fetch_sub(1);  // before a signal held off here is taken
  pthread_sigmask(SIG_SETMASK, &tMaskBefore, nullptr);
}

int registerTempFile(const char* path) {
  const size_t n = std::strlen(path);
  if (n >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (gSlotState[i].compare_exchange_strong(expected, kFilling)) {
      std::memcpy(gTempPaths[i], path, n + 1);
      gSlotState[i].store(kRegistered);
      return i;
    }
  }
  return -1;
}

void unregisterTempFile(int slot) {
  if (slot >= 0 && slot < kSlots) gSlotState[slot].store(kFree);
}

ExitSignalsKeptFromNewThreads::ExitSignalsKeptFromNewThreads() {
  if (tKeptFromNew++ > 0) return;
  const sigset_t set = exitSignals();
  pthread_sigmask(SIG_BLOCK, &set, &tMaskBeforeKept);
}

ExitSignalsKeptFromNewThreads::~ExitSignalsKeptFromNewThreads() {
  if (--tKeptFromNew > 0) return;
  pthread_sigmask(SIG_SETMASK, &tMaskBeforeKept, nullptr);
}

void terminalModeChanging() {
  if (gTerminalModeChanges == 0) gHaveTerminalMode = tcgetattr(STDIN_FILENO, &gTerminalMode) == 0;
  gTerminalModeChanges = gTerminalModeChanges + 1;
}

void terminalModeRestored() {
  if (gTerminalModeChanges > 0) gTerminalModeChanges = gTerminalModeChanges - 1;
}

}  // namespace m8
