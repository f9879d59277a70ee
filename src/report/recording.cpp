/*
 * Queues console operations and log lines until a target is given, then forwards them to it
 * directly. The writing calls move the block's own cursor and hand an Op to take(), which under
 * the mutex picks between apply() and keep(). keep() drops what is redundant and has settleState()
 * add colour and position just before an operation that follows them. goLive() replays the queue
 * and sets target_ under that same mutex, so a write from another thread lands wholly before or
 * after the switch. backTo() has an effect only before it.
 */
#include "report/recording.h"

#include <algorithm>
#include <utility>

namespace m8 {

RecordingConsole::RecordingConsole(Mode mode) : Console(mode) {}

CursorPos RecordingConsole::onTarget(CursorPos pos) const {
  if (pos.line == 0) return {start_.line, pos.column + start_.column - 1};
  return {start_.line + pos.line, pos.column};
}

void RecordingConsole::apply(Console& target, const Op& op) const {
  switch (op.kind) {
    case Kind::kColour: target.setColour(op.colour); break;
    case Kind::kMove: target.moveTo(onTarget(op.pos)); break;
    case Kind::kText: target.write(op.text); break;
    case Kind::kTransient: target.writeTransient(op.text); break;
    case Kind::kNewline: target.newline(); break;
    case Kind::kFlush: target.flush(); break;
    case Kind::kPace: target.pace(); break;
    case Kind::kClear: target.clearScreen(); break;
    case Kind::kBand: target.setScrollBand(); break;
    case Kind::kBandKeep: target.resetScrollBandKeepCursor(); break;
  }
}

void RecordingConsole::take(Op op) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_) {
    apply(*target_, op);
  } else {
    keep(std::move(op));
  }
}

// Colour and cursor are state: nothing is shown until text is written, so
// they are held back until then, and a run of them between two texts comes
// down to the last colour and the last position.
void RecordingConsole::settleState() {
  if (pendingColour_ < 0 && !pendingMove_) return;
  size_t first = ops_.size();
  // State stands at the end of ops_ only after keep() took out the frame that followed it.
  // Overwriting it, instead of adding more, keeps a long spinner run at a few operations. At most
  // one colour and one move can stand there, hence the limit of 2.
  while (first > 0 && ops_.size() - first < 2 &&
         (ops_[first - 1].kind == Kind::kColour || ops_[first - 1].kind == Kind::kMove)) {
    --first;
  }
  for (size_t i = first; i < ops_.size(); ++i) {
    if (ops_[i].kind == Kind::kColour && pendingColour_ >= 0) {
      ops_[i].colour = pendingColour_;
      pendingColour_ = -1;
    } else if (ops_[i].kind == Kind::kMove && pendingMove_) {
      ops_[i].pos = *pendingMove_;
      pendingMove_.reset();
    }
  }
  if (pendingColour_ >= 0) ops_.push_back({Kind::kColour, pendingColour_, {}, {}});
  if (pendingMove_) ops_.push_back({Kind::kMove, 0, *pendingMove_, {}});
  pendingColour_ = -1;
  pendingMove_.reset();
}

void RecordingConsole::keep(Op op) {
  switch (op.kind) {
    case Kind::kColour:
      pendingColour_ = op.colour;
      return;
    case Kind::kMove:
      pendingMove_ = op.pos;
      return;
    case Kind::kTransient:
      // A frame at the place of the last one, with nothing but state
      // between, covers it cell for cell.
      if (!ops_.empty() && ops_.back().kind == Kind::kTransient && ops_.back().pos == op.pos &&
          cellWidth(ops_.back().text) == cellWidth(op.text)) {
        ops_.pop_back();
      }
      break;
    case Kind::kPace:
    case Kind::kFlush:
      // A second flush or pace in a row is dropped, but held-back state counts as something in
      // between.
      if (pendingColour_ < 0 && !pendingMove_ && !ops_.empty() && ops_.back().kind == op.kind) return;
      break;
    default:
      break;
  }
  settleState();
  ops_.push_back(std::move(op));
}

void RecordingConsole::setColour(int colour) {
  Console::setColour(colour);  // keeps colour() right
  // The mask keeps the value in 0 to 15, so it can't be mistaken for the -1 that means no colour
  // is pending.
  take({Kind::kColour, colour & 15, {}, {}});
}

void RecordingConsole::write(std::string_view text) {
  if (text.empty()) return;
  cursor_.column += cellWidth(text);
  take({Kind::kText, 0, {}, std::string(text)});
}

void RecordingConsole::writeTransient(std::string_view text) {
  // The frame's first cell, read before the cursor moves past it; keep() compares it to tell
  // whether a frame covers the last one.
  const CursorPos at = cursor_;
  cursor_.column += cellWidth(text);
  take({Kind::kTransient, 0, at, std::string(text)});
}

void RecordingConsole::newline() {
  cursor_ = {cursor_.line + 1, 1};
  take({Kind::kNewline, 0, {}, {}});
}

void RecordingConsole::moveTo(CursorPos pos) {
  // Clamped before onTarget() sees it: {-1, 0} becomes {0, 1}, the cell where the block starts.
  if (pos.column < 1) pos.column = 1;
  if (pos.line < 0) pos.line = 0;
  cursor_ = pos;
  take({Kind::kMove, 0, pos, {}});
}

void RecordingConsole::clearScreen() {
  cursor_ = {0, 1};
  take({Kind::kClear, 0, {}, {}});
}

void RecordingConsole::setScrollBand() { take({Kind::kBand, 0, {}, {}}); }
void RecordingConsole::resetScrollBandKeepCursor() { take({Kind::kBandKeep, 0, {}, {}}); }
void RecordingConsole::flush() { take({Kind::kFlush, 0, {}, {}}); }
void RecordingConsole::pace() { take({Kind::kPace, 0, {}, {}}); }

void RecordingConsole::goLive(Console& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must be read before the replay, which moves the target's cursor, because onTarget() counts
  // from it.
  start_ = target.position();
  settleState();
  for (const Op& op : ops_) apply(target, op);
  std::vector<Op>().swap(ops_);
  target_ = &target;
}

// What later operations may change of those kept before a mark: a frame
// covering the last one takes it out, and state folds into the colour and
// move before that (settleState).
constexpr size_t kChangedBefore = 3;

RecordingConsole::Mark RecordingConsole::mark() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Mark m;
  m.ops = ops_.size();
  // The count alone is not enough, since a new frame can replace the last operation and leave the
  // count as it was. With 10 operations kept, those at index 7 to 9 are copied.
  m.last.assign(ops_.end() - static_cast<std::ptrdiff_t>(std::min(ops_.size(), kChangedBefore)), ops_.end());
  m.pendingColour = pendingColour_;
  m.pendingMove = pendingMove_;
  m.cursor = cursor_;
  m.colour = colour();
  m.reason = notedReason();
  return m;
}

void RecordingConsole::backTo(const Mark& m) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t unchanged = m.ops - m.last.size();
  if (target_ || unchanged > ops_.size()) return;  // shown already, or not a mark of what is kept
  // Cuts back to the part that no later operation could change, 7 operations for a mark made at
  // 10, before the 3 copies go back on.
  ops_.resize(unchanged);
  ops_.insert(ops_.end(), m.last.begin(), m.last.end());
  pendingColour_ = m.pendingColour;
  pendingMove_ = m.pendingMove;
  cursor_ = m.cursor;
  restoreState(m.colour, m.reason);
}

size_t RecordingConsole::keptOperations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ops_.size() + (pendingColour_ >= 0 ? 1 : 0) + (pendingMove_ ? 1 : 0);
}

size_t RecordingConsole::keptBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = ops_.capacity() * sizeof(Op);
  for (const Op& op : ops_) bytes += op.text.capacity();
  return bytes;
}

RecordingLog::RecordingLog(const Clock& clock, bool open) : Log(clock), clock_(clock), open_(open) {}

void RecordingLog::LogLine(std::string_view message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_) {
    target_->LogLine(message);
  } else if (open_) {
    // Formatted now, so that the line carries the time of this call and not that of goLive(). The
    // line end is added because writeFormatted() expects it.
    std::string line = formatLogLine(clock_.localTime(), message);
    line += "\r\n";
    kept_.push_back(std::move(line));
  }
}

size_t RecordingLog::keptBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = kept_.capacity() * sizeof(std::string);
  for (const std::string& line : kept_) bytes += line.capacity();
  return bytes;
}

size_t RecordingLog::keptLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_.size();
}

void RecordingLog::backTo(size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A count at or past the end is ignored; resize() would otherwise add empty lines.
  if (!target_ && count < kept_.size()) kept_.resize(count);
}

void RecordingLog::goLive(Log& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& line : kept_) target.writeFormatted(line);
  std::vector<std::string>().swap(kept_);
  target_ = &target;
}

}  // namespace m8
