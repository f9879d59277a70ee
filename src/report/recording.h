#pragma once
// The report of one file kept aside while another file's report is on the
// console, so that a batch converted on several threads still shows every
// file's block whole and in list order, exactly as a one-at-a-time run.
//
// A RecordingConsole keeps the operations written to it, with positions
// counted from the block's first line (line 0, whose columns count from the
// column the block starts at). goLive() gives what is kept to the real
// console as if it had been written there at its cursor, and from then on
// passes every operation straight on: the block at the head of the list is
// seen live, with its spinner, while the blocks behind it are kept. A
// spinner frame that a later frame at the same place covers is not kept,
// so a block costs memory by its lines, not by the rows of its picture.
//
// One thread writes a block; goLive() may come from another at any moment.
// A block never moves above its first line, and clears neither the screen
// nor the scrolling band (the screen preview runs one file at a time).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/console.h"
#include "report/log.h"

namespace m8 {

class RecordingConsole final : public Console {
  enum class Kind : uint8_t {
    kColour, kMove, kText, kTransient, kNewline, kFlush, kPace, kClear, kBand, kBandKeep
  };
  struct Op {
    Kind kind;
    int colour = 0;
    CursorPos pos;     // kMove: where to; kTransient: where the frame stands
    std::string text;  // kText, kTransient
  };

 public:
  explicit RecordingConsole(Mode mode);

  void setColour(int colour) override;
  using Console::write;
  void write(std::string_view text) override;
  void newline() override;
  void writeTransient(std::string_view text) override;
  CursorPos position() const override { return cursor_; }
  void moveTo(CursorPos pos) override;
  void clearScreen() override;
  void setScrollBand() override;
  void resetScrollBandKeepCursor() override;
  void flush() override;
  void pace() override;
  // A block does not end the report.
  void finish() override {}

  // Replays what is kept into `target` at its cursor; every later operation
  // goes straight there. Called once.
  void goLive(Console& target);
  // How many operations are kept (not yet live).
  size_t keptOperations() const;
  // About how much memory what is kept takes.
  size_t keptBytes() const;

  // A point in what is kept, to come back to while the block is not live:
  // a file's report from where its output was committed, should the commit
  // turn out to have failed once the rest of the report was written.
  class Mark {
    friend class RecordingConsole;
    size_t ops = 0;
    std::vector<Op> last;  // the last operations before it, which later ones may change
    int pendingColour = -1;
    std::optional<CursorPos> pendingMove;
    CursorPos cursor;
    int colour = 0;
    std::string reason;
  };
  Mark mark() const;
  // Drops what was kept after `mark`, and the state it left: the block
  // reads as though it had just reached the mark.
  void backTo(const Mark& mark);

 private:
  void take(Op op);
  void keep(Op op);
  void settleState();
  void apply(Console& target, const Op& op) const;
  CursorPos onTarget(CursorPos pos) const;

  mutable std::mutex mutex_;
  std::vector<Op> ops_;
  int pendingColour_ = -1;               // state not yet kept in ops_
  std::optional<CursorPos> pendingMove_;
  Console* target_ = nullptr;
  CursorPos start_;   // the target's cursor when the block went live
  CursorPos cursor_;  // the block's own cursor, in its own lines
};

// The log lines of one file, kept (with the time they were written) until
// the file is at the head of the list, then written in order; after
// goLive() lines go straight to the run's log.
class RecordingLog final : public Log {
 public:
  // `open`: whether the run's log is open; when it is not, nothing is kept.
  RecordingLog(const Clock& clock, bool open);
  void LogLine(std::string_view message) override;
  void goLive(Log& target);
  // About how much memory the lines kept take.
  size_t keptBytes() const;
  // How many lines are kept, and (while not live) the lines after the first
  // `count` dropped again: see RecordingConsole::Mark.
  size_t keptLines() const;
  void backTo(size_t count);

 private:
  const Clock& clock_;
  const bool open_;
  mutable std::mutex mutex_;
  std::vector<std::string> kept_;
  Log* target_ = nullptr;
};

}  // namespace m8
