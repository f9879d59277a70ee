/*
 * Turns the report's writes and cursor moves into terminal escape sequences or, in plain mode,
 * into finished lines of text. A move only changes the wanted position; on a terminal the next
 * visible write compares position and colour with what was last sent and emits the difference.
 * Code that emits sequences directly must therefore keep that sent state true as well. Bytes
 * gather in a buffer until its size or age makes a write worthwhile. In plain mode text lands in a
 * grid of pending lines, and a flush writes those above the cursor.
 */
#include "report/console.h"

#include <string>
#include <utility>

#include "platform/utf8.h"

namespace m8 {
namespace {

// ANSI foreground codes of the sixteen PC text colours, in PC order.
constexpr int kAnsiColour[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                 90, 94, 92, 96, 91, 95, 93, 97};

constexpr double kFlushInterval = 0.03;      // seconds between pushes to a terminal
constexpr double kTransientInterval = 0.04;  // seconds between spinner frames shown
constexpr size_t kFlushBytes = 16384;

}  // namespace

std::string displayName(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const size_t start = i;
    const int32_t cp = decodeUtf8(raw, i);
    // The first test also catches the negative value that marks undecodable bytes. A control
    // character of several bytes still yields a single "?".
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      out += '?';
    } else {
      out.append(raw.substr(start, i - start));
    }
  }
  return out;
}

int cellWidth(std::string_view utf8) {
  int cells = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    decodeUtf8(utf8, i);
    ++cells;
  }
  return cells;
}

Console::Console(OutputSink& sink, Mode mode, const Clock& clock, int rows)
    : sink_(sink), mode_(mode), clock_(clock), rows_(rows) {
  lastFlush_ = clock_.monotonicSeconds();
  if (mode_ == Mode::kAnsi) emit("\x1b[?25l");  // no blinking cursor over the spinner
}

namespace {

class DiscardSink final : public OutputSink {
 public:
  void write(std::string_view) override {}
};

class StillClock final : public Clock {
 public:
  double monotonicSeconds() const override { return 0; }
  LocalTime localTime() const override { return {}; }
};

DiscardSink gDiscard;
const StillClock gStill;

}  // namespace

Console::Console(Mode mode) : sink_(gDiscard), mode_(mode), clock_(gStill), rows_(25) {
  // With this set, finish() and showStatus() return at once, so no restore sequence is produced
  // for a terminal this object does not own.
  finished_ = true;  // nothing of its own to end
}

// Virtual calls in a destructor stop at this class, so Console's own finish() runs. It may still
// write to the sink and read the clock, so both must outlive the console.
Console::~Console() { finish(); }

void Console::setColour(int colour) { colour_ = colour & 15; }

void Console::emit(std::string_view bytes) { out_.append(bytes); }

void Console::syncAnsi() {
  if (!(shown_ == cursor_)) {
    if (cursor_.line < shown_.line) {
      emit("\x1b[" + std::to_string(shown_.line - cursor_.line) + "A");
    } else if (cursor_.line > shown_.line) {
      emit("\x1b[" + std::to_string(cursor_.line - shown_.line) + "B");
    }
    emit("\x1b[" + std::to_string(cursor_.column) + "G");
    shown_ = cursor_;
  }
  if (shownColour_ != colour_) {
    emit("\x1b[" + std::to_string(kAnsiColour[colour_]) + "m");
    shownColour_ = colour_;
  }
}

void Console::plainPut(std::string_view text) {
  if (cursor_.line < plainFirst_) {  // already written out: nothing to change
    cursor_.column += cellWidth(text);
    return;
  }
  const size_t index = static_cast<size_t>(cursor_.line - plainFirst_);
  if (plainLines_.size() <= index) plainLines_.resize(index + 1);
  std::u32string& line = plainLines_[index];
  size_t col = static_cast<size_t>(cursor_.column - 1);
  // A move past the end of the line leaves a gap, which is filled with blanks so that the index
  // col stays valid below.
  if (line.size() < col) line.resize(col, U' ');
  size_t i = 0;
  while (i < text.size()) {
    int32_t cp = decodeUtf8(text, i);
    if (cp < 0) cp = '?';
    if (col < line.size()) {
      line[col] = static_cast<char32_t>(cp);
    } else {
      line.push_back(static_cast<char32_t>(cp));
    }
    ++col;
  }
  cursor_.column = static_cast<int>(col) + 1;
}

void Console::write(std::string_view text) {
  if (text.empty()) return;
  if (mode_ == Mode::kPlain) {
    plainPut(text);
    return;
  }
  syncAnsi();
  emit(text);
  cursor_.column += cellWidth(text);
  shown_ = cursor_;
  maybeFlush();
}

void Console::writeTransient(std::string_view text) {
  if (mode_ == Mode::kAnsi) {
    const double now = clock_.monotonicSeconds();
    // The initial -1 lets the first frame through whatever the clock reads. A skipped frame still
    // advances cursor_, so position() gives the same answer whether or not the frame was sent.
    if (lastTransient_ >= 0 && now - lastTransient_ < kTransientInterval) {
      cursor_.column += cellWidth(text);  // the terminal is told when it matters
      return;
    }
    lastTransient_ = now;
  }
  write(text);
}

void Console::newline() {
  if (mode_ == Mode::kAnsi) {
    // Only a line difference matters here, since the carriage return takes the terminal to column
    // 1 anyway.
    if (shown_.line != cursor_.line) syncAnsi();
    emit("\r\n");
    cursor_ = {cursor_.line + 1, 1};
    shown_ = cursor_;
    maybeFlush();
    return;
  }
  cursor_ = {cursor_.line + 1, 1};
  // Lines a screen's height above the cursor can no longer be reached.
  if (cursor_.line - plainFirst_ > rows_) flush();
}

void Console::moveTo(CursorPos pos) {
  if (pos.column < 1) pos.column = 1;
  if (pos.line < 0) pos.line = 0;
  cursor_ = pos;
}

void Console::clearScreen() {
  if (mode_ == Mode::kAnsi) {
    emit("\x1b[H\x1b[2J");
  } else {
    // A plain flush writes just the lines above the cursor, so an open line is ended first or the
    // clear would drop it.
    if (cursor_.column > 1) newline();
    flush();
    plainLines_.clear();
  }
  cursor_ = {0, 1};
  shown_ = cursor_;
  plainFirst_ = 0;
  lineOfRow1_ = 0;
}

void Console::setScrollBand() {
  const CursorPos row4{lineOfRow1_ + 3, 1};
  if (mode_ == Mode::kAnsi && rows_ >= 6) {
    emit("\x1b[4;" + std::to_string(rows_ - 1) + "r\x1b[4;1H");
    bandSet_ = true;
    // The sequence itself has put the terminal's cursor on row 4, so the sent position is updated
    // and no further move is needed. With 25 rows the band is rows 4 to 24.
    shown_ = row4;
  }
  cursor_ = row4;
}

void Console::resetScrollBandKeepCursor() {
  if (mode_ == Mode::kAnsi && rows_ >= 6) {
    emit("\x1b" "7\x1b[4;" + std::to_string(rows_ - 1) + "r\x1b" "8");
    bandSet_ = true;
  }
}

std::string Console::restoreSequence() const {
  if (mode_ != Mode::kAnsi) return {};
  // Save and restore the cursor around the band reset, which homes it.
  return "\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[?25h";
}

void Console::showStatus(int colour, std::string_view text) {
  if (mode_ != Mode::kAnsi || rows_ < 6 || finished_) return;
  if (text.empty() && !statusShown_) return;
  if (!statusRowKept_) {
    // A band already ends one row above the last, so the status row needs reserving only when the
    // whole screen scrolls.
    if (!bandSet_) {
      // The whole screen scrolls: keep its last row out. A line standing
      // on that row moves up first (down and up again, scrolling if need be).
      emit("\x1b" "D\x1b" "M\x1b" "7\x1b[1;" + std::to_string(rows_ - 1) + "r\x1b" "8");
    }
    statusRowKept_ = true;
  }
  emit("\x1b" "7\x1b[" + std::to_string(rows_) + ";1H");
  if (!text.empty()) {
    emit("\x1b[" + std::to_string(kAnsiColour[colour & 15]) + "m");
    emit(text);
  }
  emit("\x1b[K\x1b" "8");
  shownColour_ = -1;  // told again before the next text
  statusShown_ = !text.empty();
  maybeFlush();
}

std::string Console::statusEraseSequence() const {
  if (!statusRowKept_) return {};
  return "\x1b" "7\x1b[" + std::to_string(rows_) + ";1H\x1b[K\x1b" "8";
}

void Console::noteReason(std::string_view line) {
  // The first reason wins, as later ones tend to follow from it; takeReason() empties the string
  // and so opens it for the next file.
  if (!reason_.empty()) return;
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (line.starts_with("Error: ")) line.remove_prefix(7);
  reason_ = std::string(line);
}

std::string Console::takeReason() { return std::exchange(reason_, {}); }

void Console::maybeFlush() {
  // Size is tested first, so a full buffer goes out even if the clock stands still.
  if (out_.size() >= kFlushBytes) {
    flush();
    return;
  }
  const double now = clock_.monotonicSeconds();
  if (now - lastFlush_ >= kFlushInterval) flush();
}

void Console::flush() {
  if (mode_ == Mode::kAnsi) {
    if (!(shown_ == cursor_)) syncAnsi();  // leave the terminal's cursor where ours is
    if (!out_.empty()) {
      sink_.write(out_);
      out_.clear();
    }
    lastFlush_ = clock_.monotonicSeconds();
    return;
  }
  // Plain: every line above the cursor is final.
  std::string text;
  while (plainFirst_ < cursor_.line) {
    // The grid holds entries only up to the last line written to. Lines ended without text may
    // have none and come out as a bare line end.
    if (!plainLines_.empty()) {
      for (char32_t cp : plainLines_.front()) appendUtf8(text, cp);
      plainLines_.erase(plainLines_.begin());
    }
    text += '\n';
    ++plainFirst_;
  }
  if (!text.empty()) sink_.write(text);
  lastFlush_ = clock_.monotonicSeconds();
}

void Console::finish() {
  if (finished_) return;
  finished_ = true;
  // A line can hold text while the cursor is back at column 1, so plain mode also looks at the
  // pending line itself. Without that, its text would never be written.
  if (cursor_.column > 1 ||
      (mode_ == Mode::kPlain && cursor_.line >= plainFirst_ &&
       static_cast<size_t>(cursor_.line - plainFirst_) < plainLines_.size() &&
       !plainLines_[static_cast<size_t>(cursor_.line - plainFirst_)].empty())) {
    newline();
  }
  if (mode_ == Mode::kAnsi) {
    if (statusShown_) emit(statusEraseSequence());
    emit(restoreSequence());
  }
  flush();
}

void Spinner::turn(bool setColour) {
  static constexpr std::string_view kFrames[4] = {"/", "-", "\\", "|"};
  // Steps 1, 2, 3, 4, 1; zero occurs only before the first turn or after a reset, so a fresh
  // spinner starts with "/".
  frame_ = frame_ % 4 + 1;
  if (setColour) console_.setColour(kYellow);
  console_.moveTo(place_);
  console_.writeTransient(kFrames[frame_ - 1]);
  // erase() compares this with the current position to tell whether anything was written after the
  // frame.
  afterFrame_ = console_.position();
  shown_ = true;
}

}  // namespace m8
