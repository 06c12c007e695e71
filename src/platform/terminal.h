// The real terminal, through ncursesw: the only code that talks to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

namespace vext {

struct TerminalInfo {
  int lines = 25;  // the terminal's height when it was opened
  int columns = 80;
  bool monochrome = false;  // no colours, or NO_COLOR set
};

// Opens the terminal (raw input, no echo, flow control off, Ctrl+C a key),
// installs the signal handlers and the console backend. False with a one-line
// reason when standard input or output is not a terminal or TERM is unusable.
bool OpenTerminal(std::string& error);
// Restores the terminal exactly as it was. Safe to call twice.
void CloseTerminal();
bool TerminalOpen();
TerminalInfo Terminal();
// SIGINT, ignored otherwise, requests the quit as SIGTERM does (the
// command-line player, which ends on Ctrl+C). Call after OpenTerminal.
void QuitOnInterrupt();

// Turns the terminal's mouse reports on or off (the help viewer uses them).
void SetMouseReports(bool on);

// `text` with each run of SGR sequences (ESC [ ... m, with SI and SO between
// them) written as one sequence: the same rendition in fewer bytes. Parameters
// that a later one in the run overrides (a reset, a colour of the same kind)
// are left out.
std::string CompactSgr(std::string_view text);

// `text` (one screen update for a terminal of `lines` x `columns`) without the
// runs of blanks whose every cell is written again later in it: curses clears
// a line scrolled in with blanks where the terminal cannot erase in a colour,
// and then writes the line. A run goes only when the cursor's place is known
// throughout, what follows it sets the cursor's place anew, and nothing in
// between could move the screen's contents.
std::string DropOverwrittenBlanks(std::string_view text, int lines, int columns);

// What the terminal is known to show of its cursor and rendition between
// the pieces of output that ShortenOutput rewrites, carried from one screen
// update to the next; -1 or false where it is not known.
struct OutputState {
  int line = -1;  // the cursor's cell, from 1
  int column = -1;
  int top = -1;  // the scroll region
  int bottom = -1;
  // The rendition (SGR parameters and character set shift) on the terminal,
  // and the one the output asked for since, sent with the next character.
  struct Rendition {
    bool known = false;
    std::string foreground, background;   // "" the default
    std::vector<std::string> attributes;  // bold and the like, sorted
    int shift = -1;                       // 1 after SO, 0 after SI
  };
  Rendition shown, wanted;
  std::string pending;  // the SGR sequences and shifts of `wanted`, as asked
};

// `text` (terminal output for `lines` x `columns`) with the same effect on the
// screen in fewer bytes, where `state` knows where it starts: each cursor move
// to a known place becomes the shortest of the moves that reach it (absolute,
// relative, by column or line only, carriage return with line feed), and the
// rendition goes out only before something that shows it, as the least change
// from what the terminal has. The rendition asked for at the end is kept in
// `state` for the next output: curses ends every update by resetting it.
// Anything not followed makes the place or the rendition unknown, and output
// passes unchanged until they are known again.
std::string ShortenOutput(std::string_view text, int lines, int columns, OutputState& state);

// True when the terminal type `termName` moves the cursor with the ANSI
// sequences ShortenOutput writes (absolute, by column, by line, relative, the
// scroll region, back space); only then is the output shortened. Reads the
// terminal's description without sending anything to it.
bool HasAnsiCursorMoves(const char* termName);

// How one code page 437 cell is drawn in a UTF-8 terminal: never a control
// character (C0, DEL or C1).
char32_t TerminalGlyph(uint8_t ch);

// The DECSCUSR style of a cursor shape, as the PC shows it (blinking): 3 for
// the underline (insert mode), 1 for the block (overwrite mode), 0 for none.
int CursorStyleNumber(Cursor shape);
// What sets the shape on a terminal whose cursor-style capability (Ss) is
// `setStyle`; empty when there is none or the shape is hidden.
std::string CursorStyleSequence(const std::string& setStyle, Cursor shape);

}  // namespace vext
