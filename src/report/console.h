#pragma once
// The report console: coloured runs, line ends, cursor positions and the
// spinner, on an ANSI terminal or as plain lines.
//
// Positions are (line, column): line counts the line ends since the last
// clear (0 is the first row), column counts from 1. On a terminal the
// console keeps the colour and cursor it has been asked for and only tells
// the terminal when text is actually written, so a spinner that turns
// thousands of times costs nothing until it is seen. In plain mode every
// line is kept until it is final and then written once, as the characters
// that runs, moves and overwrites left on it.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace m8 {

enum Colour : int {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
  kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10,
  kLightCyan = 11, kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15,
};

struct CursorPos {
  int64_t line = 0;
  int column = 1;
  bool operator==(const CursorPos&) const = default;
};

// A file name made safe to show: control characters (below 0x20, 0x7F, the
// C1 range) and bytes that are not UTF-8 become "?".
std::string displayName(std::string_view raw);
// Number of character cells a UTF-8 text takes (one per code point).
int cellWidth(std::string_view utf8);

class Console {
 public:
  enum class Mode { kAnsi, kPlain };

  // `rows` is the terminal's height (the scrolling band is rows 4 to rows-1).
  Console(OutputSink& sink, Mode mode, const Clock& clock, int rows = 25);
  virtual ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Mode mode() const { return mode_; }

  // The operations below are virtual so that a file's report can be kept
  // aside while another file's is shown (report/recording.h).
  virtual void setColour(int colour);
  int colour() const { return colour_; }
  // Writes UTF-8 text in the current colour, without a line end.
  virtual void write(std::string_view text);
  // A run colour:"text".
  void write(int colour, std::string_view text) { setColour(colour); write(text); }
  // Ends the line: the cursor goes to column 1 of the next line.
  virtual void newline();
  // Text that is about to be overwritten (a spinner frame): on a terminal it
  // is only sent now and then, so that turning per row stays cheap.
  virtual void writeTransient(std::string_view text);

  virtual CursorPos position() const { return cursor_; }
  virtual void moveTo(CursorPos pos);
  virtual void clearScreen();
  // Restricts scrolling to rows 4 to the last row but one and puts the
  // cursor at row 4, column 1 (its line is the current line - current row + 4).
  virtual void setScrollBand();
  // Sets the band again without moving the cursor (after a screen preview).
  virtual void resetScrollBandKeepCursor();

  // Pushes buffered output to the sink (in plain mode, the lines that are final).
  virtual void flush();
  // Flushes when output has waited long enough to be worth a write.
  virtual void pace() { maybeFlush(); }
  // Ends the report: ends the last line if it holds anything, gives the
  // terminal back (band, colour, cursor) and flushes. Idempotent.
  virtual void finish();

  // The bytes that give a terminal back its ordinary state (empty in plain mode).
  std::string restoreSequence() const;

  // A line of its own on the screen's last row, below the report: outside
  // the scrolling band, or with the whole screen scrolling, a last row kept
  // out of the scrolling from the first call on. On a terminal only, never
  // in plain output. An empty text clears it.
  void showStatus(int colour, std::string_view text);
  // The bytes that clear that row wherever the cursor is (empty when the
  // console never showed one).
  std::string statusEraseSequence() const;

  // The first line of why the file being converted failed, kept for the
  // run's list of failures (a leading blank and "Error: " left out); later
  // notes are ignored until it is taken.
  void noteReason(std::string_view line);
  std::string takeReason();

 protected:
  // A console that shows nothing itself (it passes its operations on).
  explicit Console(Mode mode);
  // For a console that takes what it kept back to an earlier point.
  const std::string& notedReason() const { return reason_; }
  void restoreState(int colour, std::string reason) {
    colour_ = colour;
    reason_ = std::move(reason);
  }

 private:
  void emit(std::string_view bytes);
  void syncAnsi();
  void plainPut(std::string_view text);
  void maybeFlush();

  OutputSink& sink_;
  Mode mode_;
  const Clock& clock_;
  int rows_;
  int colour_ = kLightGrey;
  CursorPos cursor_;
  bool finished_ = false;
  bool bandSet_ = false;
  double lastFlush_ = 0;
  double lastTransient_ = -1;
  bool statusRowKept_ = false;  // the last row is outside the scrolling (band or kept)
  bool statusShown_ = false;
  std::string reason_;

  // ANSI: what the terminal has actually been told.
  std::string out_;
  int shownColour_ = -1;
  CursorPos shown_;
  int64_t lineOfRow1_ = 0;  // line number of the screen's row 1 (for absolute moves)

  // Plain: lines not yet written. plainLines_[0] is line plainFirst_.
  std::vector<std::u32string> plainLines_;
  int64_t plainFirst_ = 0;
};

// A sequence of runs colour:"text" on one line.
struct Run {
  int colour;
  std::string_view text;
};
inline void writeRuns(Console& console, std::initializer_list<Run> runs) {
  for (const Run& r : runs) console.write(r.colour, r.text);
}

// A one-character progress mark turning through "/-\|" at a fixed place.
class Spinner {
 public:
  explicit Spinner(Console& console) : console_(console) {}
  // Remembers the current cursor position as the spinner's place; the frame
  // counter carries on (one counter per output file).
  void place() { place_ = console_.position(); }
  void placeAt(CursorPos pos) { place_ = pos; }
  CursorPos where() const { return place_; }
  // One unit of work done: shows the next frame, in colour 14 unless told otherwise.
  void turn(bool setColour = true);
  // Puts the cursor back at the place.
  void back() { console_.moveTo(place_); }
  // Before a message where the work stopped: goes back over the last frame
  // if nothing has been written after it.
  void erase() {
    if (shown_ && console_.position() == afterFrame_) console_.moveTo(place_);
  }
  void resetCounter() { frame_ = 0; }

 private:
  Console& console_;
  CursorPos place_;
  CursorPos afterFrame_;
  bool shown_ = false;
  int frame_ = 0;
};

}  // namespace m8
