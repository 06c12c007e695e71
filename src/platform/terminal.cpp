#define NCURSES_WIDECHAR 1
#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/host_clock.h"
#include "platform/video.h"

// Last: term.h names every capability as a macro; these two are words of this
// file.
#include <term.h>
#undef columns
#undef lines

namespace vext {
namespace {

struct TerminalState {
  bool open = false;
  int savedStderr = -1;  // standard error while the screen is up goes nowhere
  SCREEN* screen = nullptr;
  // curses writes into this pipe (a write for every cursor move it makes); what
  // it wrote goes to the terminal together, in one write per screen update.
  std::FILE* cursesOut = nullptr;
  int cursesRead = -1;
  std::string output;       // bytes gathered for the next write to the terminal
  OutputState outputState;  // what the output so far left on the terminal
  bool ansiMoves = false;   // the terminal's moves are the ones ShortenOutput writes
  termios saved{};
  termios raw{};  // the program's own settings, set again after a stop
  TerminalInfo info;
  bool utf8 = true;
  bool colours16 = false;
  std::array<uint16_t, ScreenColumns * MaxScreenLines> shown{};
  std::bitset<ScreenColumns * MaxScreenLines> valid;
  std::bitset<256> pairsMade;
  // Where the screen's top-left cell stands in the terminal: the 80 x lines
  // screen is centred in a larger terminal, the rest blank.
  int originColumn = 0;
  int originLine = 0;
  int bellsRung = 0;
  bool inputClosed = false;
  bool mouseOn = false;
  std::string cursorStyle;  // Ss: sets the cursor's style, empty when the terminal has none
  Cursor styleShown = Cursor::Hidden;  // the style last sent; Hidden: the user's own
};

TerminalState term;

// Touched by signal handlers: plain flags, a pipe and prepared byte strings.
int selfPipe[2] = {-1, -1};
volatile sig_atomic_t quitSignal = 0;
volatile sig_atomic_t resizeSignal = 0;
volatile sig_atomic_t continueSignal = 0;
volatile sig_atomic_t mouseReportsOn = 0;
// Set while the terminal shows a cursor style the program chose.
volatile sig_atomic_t cursorStyleChanged = 0;
termios savedForSignals{};
// The reset sequence; its last `styleResetLength` bytes give the user's
// cursor style back and are sent only when the program changed it.
char restoreText[256];
size_t restoreLength = 0;
size_t styleResetLength = 0;
constexpr char MouseOff[] = "\033[?1006l\033[?1002l\033[?1000l";
constexpr char MouseOn[] = "\033[?1000h\033[?1002h\033[?1006h";

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

void WakeMainLoop() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(selfPipe[1], &byte, 1);
}

void RestoreFromSignal() {
  if (mouseReportsOn) {
    [[maybe_unused]] ssize_t m = ::write(STDOUT_FILENO, MouseOff, sizeof MouseOff - 1);
  }
  const size_t length = cursorStyleChanged ? restoreLength : restoreLength - styleResetLength;
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, restoreText, length);
  cursorStyleChanged = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedForSignals);
}

void OnFatalSignal(int sig) {
  RestoreFromSignal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnQuitSignal(int) {
  quitSignal = 1;
  WakeMainLoop();
}

void OnResizeSignal(int) {
  resizeSignal = 1;
  WakeMainLoop();
}

void OnStopSignal(int) {
  const int savedErrno = errno;
  RestoreFromSignal();
  // Stop for real: the default action, with the signal let through (it is
  // blocked while its handler runs). A process group without a terminal to
  // return to is not stopped; then this returns at once.
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  // Running again: take the terminal back on the main line.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  continueSignal = 1;
  WakeMainLoop();
  errno = savedErrno;
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

void AppendCapability(std::string& out, const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) out += value;
}

void PrepareRestoreText() {
  std::string text;
  AppendCapability(text, "sgr0");
  AppendCapability(text, "rmcup");
  AppendCapability(text, "cnorm");
  std::string styleReset;
  AppendCapability(styleReset, "Se");
  if (text.size() + styleReset.size() > sizeof restoreText) styleReset.clear();
  text += styleReset;
  restoreLength = std::min(text.size(), sizeof restoreText);
  styleResetLength = styleReset.size();
  std::memcpy(restoreText, text.data(), restoreLength);
}

// PC colour numbers (blue = 1, red = 4) to curses ones (red = 1, blue = 4).
constexpr short CursesColour(int pc) {
  constexpr short map[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return static_cast<short>(map[pc & 7] + ((pc & 8) ? 8 : 0));
}

// Pair 0 is light grey on black (assume_default_colors); the pair for a
// combination c = background * n + foreground is c, except that 07h and 00h swap.
short PairFor(int foreground, int background) {
  const int n = term.colours16 ? 16 : 8;
  const int fg = foreground % n;
  const int bg = background % n;
  int pair = bg * n + fg;
  if (pair == 7) {
    pair = 0;
  } else if (pair == 0) {
    pair = 7;
  }
  if (pair != 0 && !term.pairsMade[pair]) {
    init_pair(static_cast<short>(pair), CursesColour(fg), CursesColour(bg));
    term.pairsMade[pair] = true;
  }
  return static_cast<short>(pair);
}

void AttributeFor(uint8_t attribute, attr_t& attrs, short& pair, bool& blank) {
  const int fg = attribute & 0x0F;
  const int bg = attribute >> 4;
  attrs = A_NORMAL;
  pair = 0;
  blank = false;
  if (term.info.monochrome) {
    // As a monochrome adapter shows attributes.
    if ((bg & 7) != 0) {
      attrs |= A_REVERSE;
    } else if ((fg & 7) == 0) {
      blank = (fg & 8) == 0;
    } else if ((fg & 7) == 1) {
      attrs |= A_UNDERLINE;
    }
    if (fg & 8) attrs |= A_BOLD;
    return;
  }
  if (term.colours16) {
    pair = PairFor(fg, bg);
  } else {
    pair = PairFor(fg & 7, bg & 7);
    if (fg & 8) attrs |= A_BOLD;
  }
}

// The single and double line-drawing characters: the terminal's own lines,
// corners and tees.
std::optional<chtype> LineDrawingFallback(uint8_t ch) {
  switch (ch) {
    case 0xB3:
    case 0xBA:
      return ACS_VLINE;
    case 0xC4:
    case 0xCD:
      return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8:
      return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4:
      return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE:
      return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return ACS_PLUS;
    default:
      return std::nullopt;
  }
}

// Shades, blocks, bullets, arrows and the other symbols.
std::optional<chtype> SymbolFallback(uint8_t ch) {
  switch (ch) {
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      return ACS_BLOCK;
    case 0xFE:
    case 0x07:
    case 0xF9:
    case 0xFA:
      return ACS_BULLET;
    case 0x04:
      return ACS_DIAMOND;
    case 0x10:
    case 0x1A:
      return '>';
    case 0x11:
    case 0x1B:
      return '<';
    case 0x18:
    case 0x1E:
      return '^';
    case 0x19:
    case 0x1F:
      return 'v';
    case 0xF8:
      return ACS_DEGREE;
    case 0xF1:
      return ACS_PLMINUS;
    default:
      return std::nullopt;
  }
}

// The accented letters and signs of 80h..AFh as their plain letters.
std::optional<chtype> AccentedFallback(uint8_t ch) {
  static constexpr char accents[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>";  // 80h..AFh
  if (ch >= 0x80 && ch < 0xB0) return static_cast<uint8_t>(accents[ch - 0x80]);
  return std::nullopt;
}

// A close ASCII or line-drawing character for terminals without UTF-8.
chtype FallbackChar(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return ch;
  if (const auto line = LineDrawingFallback(ch)) return *line;
  if (const auto symbol = SymbolFallback(ch)) return *symbol;
  if (const auto letter = AccentedFallback(ch)) return *letter;
  if (ch == 0x00 || ch == 0xFF) return ' ';
  return '?';
}

// Takes what curses has written so far into the output.
void GatherCursesOutput() {
  if (term.cursesRead < 0) return;
  char buffer[16384];
  ssize_t n = 0;
  while ((n = ::read(term.cursesRead, buffer, sizeof buffer)) > 0) {
    term.output.append(buffer, static_cast<size_t>(n));
  }
}

// The parameters of one SGR sequence (ESC [ params m) at `at`, or nullopt
// when there is none there; `end` is set past it.
std::optional<std::string_view> SgrAt(std::string_view text, size_t at, size_t& end) {
  if (at + 2 >= text.size() || text[at] != '\033' || text[at + 1] != '[') return std::nullopt;
  size_t i = at + 2;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) ++i;
  if (i >= text.size() || text[i] != 'm') return std::nullopt;
  end = i + 1;
  return text.substr(at + 2, i - at - 2);
}

// The SGR parameters of a run of sequences, in order, each colour with its
// sub-parameters as one item ("38;5;208"); an empty parameter is 0.
void AppendSgrItems(std::string_view params, std::vector<std::string>& items) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t semi = params.find(';', start);
    const std::string_view field = params.substr(start, semi - start);
    fields.emplace_back(field.empty() ? "0" : std::string(field));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string item = fields[i];
    if ((item == "38" || item == "48" || item == "58") && i + 1 < fields.size()) {
      const size_t more = fields[i + 1] == "5" ? 2 : fields[i + 1] == "2" ? 4 : 1;
      for (size_t k = 1; k <= more && i + 1 < fields.size(); ++k) item += ";" + fields[++i];
    }
    items.push_back(std::move(item));
  }
}

// What an SGR item sets: 'f' the foreground, 'b' the background, 'r' all
// (reset), 0 something else.
char SgrTarget(const std::string& item) {
  if (item == "0") return 'r';
  const int n = std::atoi(item.c_str());
  if ((n >= 30 && n <= 39) || (n >= 90 && n <= 97)) return 'f';
  if ((n >= 40 && n <= 49) || (n >= 100 && n <= 107)) return 'b';
  return 0;
}

}  // namespace

namespace {

// One piece of terminal output: a character, a control character or an
// escape sequence, with what it does to the cursor as far as it is known.
struct OutputPiece {
  size_t begin = 0;
  size_t end = 0;
  enum class Kind { Text, Move, Neutral, Scroll, Other } kind = Kind::Other;
  int line = -1;  // Text: the cell written (from 1), -1 when not known
  int column = -1;
  bool space = false;
  bool absolute = false;  // Move: puts the cursor at a known place
};

int Param(const std::vector<int>& params, size_t i, int otherwise) {
  return i < params.size() && params[i] > 0 ? params[i] : otherwise;
}

// A control sequence (ESC [ ...) read from terminal output: the private mode
// mark, the numeric parameters, whether intermediate bytes came before the
// final byte, and where the sequence ends.
struct ControlSequence {
  bool privateMode = false;
  std::vector<int> params;
  bool intermediates = false;
  char final = '\0';
  size_t end = 0;
};

// The control sequence starting at `i`, where `text` holds ESC [ there.
ControlSequence ReadControlSequence(std::string_view text, size_t i) {
  ControlSequence csi;
  size_t j = i + 2;
  csi.privateMode = j < text.size() && text[j] == '?';
  if (csi.privateMode) ++j;
  int value = 0;
  while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) {
    if (text[j] == ';') {
      csi.params.push_back(value);
      value = 0;
    } else {
      value = std::min(value * 10 + (text[j] - '0'), 100000);
    }
    ++j;
  }
  csi.params.push_back(value);
  const size_t firstIntermediate = j;
  while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x2F) ++j;
  csi.intermediates = j > firstIntermediate;
  csi.final = j < text.size() ? text[j] : '\0';
  csi.end = std::min(j + 1, text.size());
  return csi;
}

// Splits `text` into pieces, following the cursor through the moves and the
// characters this program's terminal output is made of; anything else makes
// the cursor's place unknown.
std::vector<OutputPiece> SplitOutput(std::string_view text, int lines, int columns) {
  std::vector<OutputPiece> pieces;
  int line = -1;
  int column = -1;
  int bottom = lines;
  size_t i = 0;
  while (i < text.size()) {
    OutputPiece piece;
    piece.begin = i;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      const auto [privateMode, params, intermediates, final, end] = ReadControlSequence(text, i);
      piece.end = end;
      piece.kind = OutputPiece::Kind::Move;
      if (privateMode) {
        piece.kind = OutputPiece::Kind::Neutral;  // modes: the cursor stays
      } else if (intermediates) {
        piece.kind = OutputPiece::Kind::Other;  // not followed
        line = column = -1;
      } else if (final == 'H') {
        line = Param(params, 0, 1);
        column = Param(params, 1, 1);
        piece.absolute = true;
      } else if (final == 'G') {
        column = Param(params, 0, 1);
      } else if (final == 'd') {
        line = Param(params, 0, 1);
      } else if (final == 'C') {
        if (column > 0) column += Param(params, 0, 1);
      } else if (final == 'r') {
        bottom = Param(params, 1, lines);
        line = 1;
        column = 1;
        piece.absolute = true;
      } else if (final == 'm') {
        piece.kind = OutputPiece::Kind::Neutral;
      } else {
        piece.kind = OutputPiece::Kind::Other;
        line = column = -1;
      }
      i = piece.end;
    } else if (c == '\r') {
      piece.end = i + 1;
      piece.kind = OutputPiece::Kind::Move;
      column = 1;
      i = piece.end;
    } else if (c == '\n') {
      piece.end = i + 1;
      piece.kind = OutputPiece::Kind::Scroll;  // it may scroll: what was written moves
      if (line > 0 && line != bottom) ++line;
      i = piece.end;
    } else if (c == '\b') {
      piece.end = i + 1;
      piece.kind = OutputPiece::Kind::Move;
      if (column > 1) --column;
      i = piece.end;
    } else if (c == 0x0E || c == 0x0F) {
      piece.end = i + 1;
      piece.kind = OutputPiece::Kind::Neutral;
      i = piece.end;
    } else if (c >= 0x20 && c != 0x7F) {
      size_t j = i + 1;
      if (c >= 0x80) {
        while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
      }
      piece.end = j;
      piece.kind = OutputPiece::Kind::Text;
      piece.space = c == ' ';
      const bool known = line >= 1 && column >= 1 && column <= columns;
      piece.line = known ? line : -1;
      piece.column = known ? column : -1;
      // Past the last column the next character's place depends on the
      // terminal's margin handling: unknown.
      column = known && column < columns ? column + 1 : -1;
      i = j;
    } else {
      piece.end = i + 1;
      piece.kind = OutputPiece::Kind::Other;
      line = column = -1;
      i = piece.end;
    }
    pieces.push_back(piece);
  }
  return pieces;
}

}  // namespace

std::string DropOverwrittenBlanks(std::string_view text, int lines, int columns) {
  const std::vector<OutputPiece> pieces = SplitOutput(text, lines, columns);
  std::vector<bool> dropped(pieces.size(), false);
  for (size_t first = 0; first < pieces.size();) {
    // A run of blanks written to known cells of one line, one after another.
    size_t last = first;
    while (last < pieces.size() && pieces[last].kind == OutputPiece::Kind::Text &&
           pieces[last].space && pieces[last].line > 0 && pieces[last].line == pieces[first].line &&
           pieces[last].column == pieces[first].column + static_cast<int>(last - first)) {
      ++last;
    }
    if (last - first < 4) {
      first = std::max(last, first + 1);
      continue;
    }
    // What follows must put the cursor at a place of its own, and every
    // cell of the run must be written again later, before anything that
    // could move what is on the screen.
    bool drop = last < pieces.size() && pieces[last].kind == OutputPiece::Kind::Move &&
                pieces[last].absolute;
    std::vector<bool> covered(last - first, false);
    size_t left = last - first;
    for (size_t k = last; drop && k < pieces.size() && left > 0; ++k) {
      const OutputPiece& p = pieces[k];
      if (p.kind == OutputPiece::Kind::Scroll || p.kind == OutputPiece::Kind::Other) drop = false;
      if (p.kind != OutputPiece::Kind::Text || p.line != pieces[first].line) continue;
      const int at = p.column - pieces[first].column;
      if (at >= 0 && at < static_cast<int>(covered.size()) && !covered[static_cast<size_t>(at)]) {
        covered[static_cast<size_t>(at)] = true;
        --left;
      }
    }
    if (drop && left == 0) {
      for (size_t k = first; k < last; ++k) dropped[k] = true;
    }
    first = last;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (!dropped[k]) out.append(text.substr(pieces[k].begin, pieces[k].end - pieces[k].begin));
  }
  return out;
}

std::string CompactSgr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t end = 0;
    if (!SgrAt(text, i, end)) {
      out += text[i++];
      continue;
    }
    // A run of SGR sequences, with the character set shifts (SI, SO) that
    // stand between them, which they do not touch: the shifts first, then one
    // sequence with what is left of the parameters.
    std::vector<std::string> items;
    std::string shifts;
    size_t next = i;
    while (true) {
      if (const auto params = SgrAt(text, next, end)) {
        AppendSgrItems(*params, items);
        next = end;
      } else if (next < text.size() && (text[next] == '\016' || text[next] == '\017')) {
        // A shift counts only between two sequences.
        size_t after = 0;
        if (!SgrAt(text, next + 1, after)) break;
        shifts += text[next++];
      } else {
        break;
      }
    }
    // An item that a later one overrides (a reset, or a colour of its kind) goes.
    std::vector<std::string> kept;
    for (size_t k = 0; k < items.size(); ++k) {
      const char target = SgrTarget(items[k]);
      bool overridden = false;
      for (size_t later = k + 1; later < items.size() && !overridden; ++later) {
        const char then = SgrTarget(items[later]);
        overridden = then == 'r' || (target != 0 && target != 'r' && then == target);
      }
      if (!overridden) kept.push_back(items[k]);
    }
    out += shifts;
    out += "\033[";
    if (!(kept.size() == 1 && kept[0] == "0")) {
      for (size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) out += ';';
        out += kept[k];
      }
    }
    out += 'm';
    i = next;
  }
  return out;
}

namespace {

using Rendition = OutputState::Rendition;

bool SameColours(const Rendition& a, const Rendition& b) {
  return a.foreground == b.foreground && a.background == b.background &&
         a.attributes == b.attributes;
}

// Applies SGR items to a rendition; an item not understood makes it unknown.
void ApplySgrItems(const std::vector<std::string>& items, Rendition& r) {
  for (const std::string& item : items) {
    const char target = SgrTarget(item);
    const int n = std::atoi(item.c_str());
    if (target == 'r') {
      r.known = true;
      r.foreground.clear();
      r.background.clear();
      r.attributes.clear();
    } else if (target == 'f') {
      r.foreground = n == 39 ? std::string() : item;
    } else if (target == 'b') {
      r.background = n == 49 ? std::string() : item;
    } else if (item.size() == 1 && item[0] >= '1' && item[0] <= '9' && item[0] != '6') {
      const auto at = std::lower_bound(r.attributes.begin(), r.attributes.end(), item);
      if (at == r.attributes.end() || *at != item) r.attributes.insert(at, item);
    } else {
      r.known = false;
    }
  }
}

// The least output that turns rendition `from` into `to`, both known.
std::string RenditionChange(const Rendition& from, const Rendition& to) {
  std::string out;
  if (from.shift != to.shift) out += to.shift == 1 ? '\016' : '\017';
  if (SameColours(from, to)) return out;
  std::vector<std::string> items;
  const bool keeps = std::includes(to.attributes.begin(), to.attributes.end(),
                                   from.attributes.begin(), from.attributes.end());
  if (keeps) {
    for (const std::string& a : to.attributes) {
      if (!std::binary_search(from.attributes.begin(), from.attributes.end(), a))
        items.push_back(a);
    }
    if (from.foreground != to.foreground) {
      items.push_back(to.foreground.empty() ? "39" : to.foreground);
    }
    if (from.background != to.background) {
      items.push_back(to.background.empty() ? "49" : to.background);
    }
  } else {
    items.emplace_back();  // the reset: "ESC[m" alone, "ESC[;..." before more
    items.insert(items.end(), to.attributes.begin(), to.attributes.end());
    if (!to.foreground.empty()) items.push_back(to.foreground);
    if (!to.background.empty()) items.push_back(to.background);
  }
  out += "\033[";
  for (size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ';';
    out += items[k];
  }
  out += 'm';
  return out;
}

// Sends the rendition asked for, before output that shows it.
void FlushRendition(std::string& out, OutputState& state) {
  if (state.pending.empty()) return;
  const bool known =
      state.shown.known && state.wanted.known && state.shown.shift >= 0 && state.wanted.shift >= 0;
  if (known) {
    const std::string change = RenditionChange(state.shown, state.wanted);
    out += change.size() < state.pending.size() ? change : state.pending;
  } else {
    out += state.pending;
  }
  state.shown = state.wanted;
  state.pending.clear();
}

// A character whose width on the terminal is not surely one cell: wide East
// Asian characters and emoji, combining marks, zero-width characters.
bool UncertainWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1100 && c <= 0x115F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0x231A && c <= 0x231B) || (c >= 0x2329 && c <= 0x232A) ||
         (c >= 0x23E9 && c <= 0x23FF) || (c >= 0x25FD && c <= 0x25FE) ||
         (c >= 0x2614 && c <= 0x2615) || (c >= 0x2648 && c <= 0x2653) ||
         (c >= 0x267F && c <= 0x27BF) || c >= 0x2E80;
}

std::string Sequence(int n, char final) {
  std::string s = "\033[";
  if (n != 1) s += std::to_string(n);
  s += final;
  return s;
}

// The shortest move along a line from column `from` to `to`.
std::string ColumnMove(int from, int to) {
  if (from == to) return {};
  std::string best = Sequence(to, 'G');
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (to > from) {
    consider(Sequence(to - from, 'C'));
  } else {
    consider(Sequence(from - to, 'D'));
    if (from - to <= 3) consider(std::string(static_cast<size_t>(from - to), '\b'));
  }
  if (to == 1) {
    consider("\r");
  } else if (to < from) {
    consider("\r" + Sequence(to - 1, 'C'));
  }
  return best;
}

// The shortest output that moves the cursor from where `state` has it to
// line `line`, column `column`.
std::string ShortestMove(const OutputState& state, int lines, int line, int column) {
  std::string best = "\033[";
  if (line != 1 || column != 1) best += std::to_string(line);
  if (column != 1) best += ';' + std::to_string(column);
  best += 'H';
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  const std::string along = ColumnMove(state.column, column);
  if (line == state.line) consider(along);
  consider(Sequence(line, 'd') + along);
  const bool regionKnown = state.top >= 1 && state.bottom >= state.top;
  if (regionKnown && line > state.line) {
    // Down stops at the bottom margin, a line feed there scrolls.
    const int limit = state.line <= state.bottom ? state.bottom : lines;
    if (line <= limit) consider(Sequence(line - state.line, 'B') + along);
    if (line == state.line + 1 && state.line != state.bottom && state.line < lines) {
      consider("\r\n" + ColumnMove(1, column));
    }
  }
  if (regionKnown && line < state.line) {
    const int limit = state.line >= state.top ? state.top : 1;
    if (line >= limit) consider(Sequence(state.line - line, 'A') + along);
  }
  return best;
}

}  // namespace

std::string ShortenOutput(std::string_view text, int lines, int columns, OutputState& state) {
  std::string out;
  out.reserve(text.size() + state.pending.size());
  auto unknownPlace = [&state] { state.line = state.column = -1; };
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::string_view rest = text.substr(i);
    if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      const auto [privateMode, params, intermediates, final, end] = ReadControlSequence(text, i);
      const std::string_view piece = text.substr(i, end - i);
      i = end;
      if (intermediates && !privateMode) {
        // The cursor's style (ESC [ n SP q) changes neither place nor
        // rendition; nothing else of the kind is followed.
        if (final != 'q') {
          FlushRendition(out, state);
          unknownPlace();
        }
        out += piece;
        continue;
      }
      if (privateMode) {
        // Cursor visibility and mouse reports change neither place nor
        // rendition; other modes (the alternate screen, origin mode) may.
        const bool harmless = !intermediates && (final == 'h' || final == 'l') &&
                              std::all_of(params.begin(), params.end(), [](int p) {
                                return p == 25 || p == 12 || p == 1000 || p == 1002 || p == 1006;
                              });
        if (!harmless) {
          FlushRendition(out, state);
          unknownPlace();
          state.top = state.bottom = -1;
          state.shown.known = false;
          state.shown.shift = -1;
          state.wanted = state.shown;
        }
        out += piece;
        continue;
      }
      if (final == 'm') {
        std::vector<std::string> items;
        AppendSgrItems(piece.substr(2, piece.size() - 3), items);
        ApplySgrItems(items, state.wanted);
        state.pending += piece;
        continue;
      }
      const bool known = state.line >= 1 && state.column >= 1;
      int line = -1;
      int column = -1;
      if (final == 'H' || final == 'f') {
        line = Param(params, 0, 1);
        column = Param(params, 1, 1);
      } else if (final == 'd') {
        line = Param(params, 0, 1);
        column = state.column;
      } else if (final == 'G') {
        line = state.line;
        column = Param(params, 0, 1);
      } else if (final == 'C' || final == 'D' || final == 'A' || final == 'B' || final == 'r' ||
                 final == 'K') {
        // Relative moves are left as they are and followed where they
        // cannot reach a margin; the rest make the place unknown.
        if (final == 'r' || final == 'K') FlushRendition(out, state);  // K erases in colour
        out += piece;
        const int n = Param(params, 0, 1);
        if (final == 'C' && known && state.column + n <= columns) {
          state.column += n;
        } else if (final == 'D' && known && state.column - n >= 1) {
          state.column -= n;
        } else if (final == 'r') {
          state.top = Param(params, 0, 1);
          state.bottom = Param(params, 1, lines);
          state.line = state.column = 1;
        } else if (final != 'K') {
          unknownPlace();
        }
        continue;
      } else {
        FlushRendition(out, state);
        out += piece;
        unknownPlace();
        continue;
      }
      if (state.top < 0 && (final == 'H' || final == 'f')) {
        // Curses keeps the scroll region whole but between its scrolls;
        // setting it so, where it is not known, lets the cursor move by
        // lines. It puts the cursor at the top left, before a move anyway.
        FlushRendition(out, state);
        out += "\033[r";
        state.top = 1;
        state.bottom = lines;
        state.line = state.column = 1;
      }
      if (state.line >= 1 && state.column >= 1 && line >= 1 && line <= lines && column >= 1 &&
          column <= columns) {
        out += ShortestMove(state, lines, line, column);
      } else {
        out += piece;
      }
      const bool reachable = line >= 1 && line <= lines && column >= 1 && column <= columns;
      state.line = reachable ? line : -1;
      state.column = reachable ? column : -1;
      continue;
    }
    if (c == 0x0E || c == 0x0F) {
      state.wanted.shift = c == 0x0E ? 1 : 0;
      state.pending += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '\r') {
      out += '\r';
      if (state.line >= 1) state.column = 1;
      ++i;
      continue;
    }
    if (c == '\b') {
      out += '\b';
      if (state.column > 1) --state.column;
      ++i;
      continue;
    }
    if (c == 0x07) {
      out += '\a';
      ++i;
      continue;
    }
    if (c == '\n') {
      // It may scroll, and whether it returns to the first column is the
      // terminal driver's setting.
      FlushRendition(out, state);
      out += '\n';
      const bool moves =
          state.line >= 1 && state.bottom >= 1 && state.line != state.bottom && state.line < lines;
      if (state.line >= 1 && state.bottom >= 1 && !moves) {
        // stays on its line (scrolling it)
      } else if (moves) {
        ++state.line;
      } else {
        state.line = -1;
      }
      if (state.column != 1) state.column = -1;
      if (state.line < 0) state.column = -1;
      ++i;
      continue;
    }
    if (c >= 0x20 && c != 0x7F) {
      size_t j = i + 1;
      char32_t code = c;
      if (c >= 0x80) {
        code = c & 0x1F;
        if (c >= 0xE0) code = c & 0x0F;
        if (c >= 0xF0) code = c & 0x07;
        while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) {
          code = (code << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
          ++j;
        }
      }
      FlushRendition(out, state);
      out += rest.substr(0, j - i);
      i = j;
      const bool known = state.line >= 1 && state.column >= 1 && state.column <= columns;
      // Past the last column the next character's place depends on the
      // terminal's margin handling: unknown.
      const bool wellFormed = c < 0x80 || (c >= 0xC2 && c <= 0xF4 && j - i >= 2);
      if (known && wellFormed && state.column < columns && !UncertainWidth(code) && code >= 0x20) {
        ++state.column;
      } else {
        unknownPlace();
      }
      continue;
    }
    // Any other control or escape sequence: nothing is known after it.
    FlushRendition(out, state);
    const size_t length = c == 0x1B && i + 1 < text.size() ? 2 : 1;
    out += rest.substr(0, length);
    i += length;
    unknownPlace();
    state.top = state.bottom = -1;
    state.shown.known = false;
    state.shown.shift = -1;
    state.wanted = state.shown;
  }
  return out;
}

namespace {

// Sends the output gathered, curses's first, to the terminal in one write (more
// only when the terminal takes part of it), without the blanks written over
// again later and with its runs of SGR sequences joined.
void SendOutput() {
  GatherCursesOutput();
  term.output = CompactSgr(DropOverwrittenBlanks(term.output, LINES, COLS));
  if (term.ansiMoves) term.output = ShortenOutput(term.output, LINES, COLS, term.outputState);
  if (!term.open) {
    // The terminal goes back to the user: the rendition curses left too.
    term.output += term.outputState.pending;
    term.outputState = OutputState{};
  }
  const char* data = term.output.data();
  size_t left = term.output.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the terminal is gone: nothing to show it
    data += n;
    left -= static_cast<size_t>(n);
  }
  term.output.clear();
}

// Terminal output of the program's own, after what curses has written; sent
// with the next SendOutput.
void WriteRaw(const std::string& text) {
  GatherCursesOutput();
  term.output += text;
}

// The shape reaches the terminal only where it describes cursor styles; the
// style stays until the next shape, so a hidden cursor changes nothing.
void ShowCursorStyle(Cursor shape) {
  if (term.cursorStyle.empty() || shape == term.styleShown) return;
  term.styleShown = shape;
  if (shape != Cursor::Hidden) cursorStyleChanged = 1;
  WriteRaw(CursorStyleSequence(term.cursorStyle, shape));
}

// The user's cursor again, when the program has changed it.
void RestoreCursorStyle() {
  if (term.styleShown == Cursor::Hidden) return;
  term.styleShown = Cursor::Hidden;
  cursorStyleChanged = 0;
  std::string text;
  AppendCapability(text, "Se");
  WriteRaw(text);
}

// Where the terminal may have been changed by others (a stop, a resize), its
// cursor and rendition are not known; the rendition curses asked for is still
// to be sent.
void ForgetOutputState() {
  OutputState& o = term.outputState;
  o.line = o.column = o.top = o.bottom = -1;
  o.shown = OutputState::Rendition{};
}

void InvalidateShown() {
  term.valid.reset();
  ForgetOutputState();
  clearok(curscr, TRUE);
}

// The screen's place in the terminal: centred where the terminal is wider or
// taller than the screen, at the top left where it is too small.
void PlaceScreen(int lines) {
  const int column = COLS > ScreenColumns ? (COLS - ScreenColumns) / 2 : 0;
  const int line = LINES > lines && COLS >= ScreenColumns ? (LINES - lines) / 2 : 0;
  if (column == term.originColumn && line == term.originLine) return;
  term.originColumn = column;
  term.originLine = line;
  // Everything moves: the old place becomes blank and every cell is sent again.
  erase();
  InvalidateShown();
  SetMouseOrigin(column, line);
}

void PresentScreen();

void HandleSignals() {
  char drain[64];
  while (::read(selfPipe[0], drain, sizeof drain) > 0) {
  }
  if (quitSignal) RequestQuit();
  if (resizeSignal) {
    resizeSignal = 0;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      resizeterm(ws.ws_row, ws.ws_col);
    }
    NoteResizedHeight(LINES);
    // The whole screen again at its new place, now rather than at the next
    // wait for a key: a screen that is busy or sleeping is repainted too.
    erase();
    InvalidateShown();
    PresentScreen();
  }
  if (continueSignal) {
    continueSignal = 0;
    // The stop left the alternate screen and showed the cursor. curses takes
    // the terminal back as after endwin (the alternate screen, its cursor,
    // every cell again); what endwin itself would write is not sent.
    GatherCursesOutput();
    const size_t kept = term.output.size();
    endwin();
    GatherCursesOutput();
    term.output.resize(kept);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &term.raw);
    term.styleShown = Cursor::Hidden;  // the stop gave the user's cursor back
    if (term.mouseOn) {
      term.mouseOn = false;
      SetMouseReports(true);
    }
    InvalidateShown();
    PresentScreen();
  }
}

void TerminalWait(Micros deadline) {
  const Micros now = MonotonicNow();
  int timeout = -1;
  if (deadline != Never) {
    timeout = static_cast<int>(std::clamp<Micros>((deadline - now + 999) / 1000, 0, INT_MAX));
  }
  pollfd fds[2] = {{term.inputClosed ? -1 : STDIN_FILENO, POLLIN, 0}, {selfPipe[0], POLLIN, 0}};
  if (::poll(fds, 2, timeout) <= 0) {
    if (quitSignal || resizeSignal || continueSignal) HandleSignals();
    return;
  }
  if (fds[1].revents & POLLIN) HandleSignals();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    uint8_t buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      DeliverBytes(buffer, static_cast<size_t>(n), MonotonicNow());
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal is gone: leave as after Esc, and stop listening to it.
      term.inputClosed = true;
      RequestQuit();
    }
  }
}

void DrawCell(int column, int line, uint8_t ch, uint8_t attribute) {
  attr_t attrs;
  short pair;
  bool blank;
  AttributeFor(attribute, attrs, pair, blank);
  if (blank) ch = ' ';
  if (term.utf8) {
    wchar_t text[2] = {static_cast<wchar_t>(TerminalGlyph(ch)), 0};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvadd_wch(term.originLine + line - 1, term.originColumn + column - 1, &cell);
  } else {
    mvaddch(term.originLine + line - 1, term.originColumn + column - 1,
            FallbackChar(ch) | attrs | COLOR_PAIR(pair));
  }
}

void PresentScreen() {
  if (!term.open) return;
  const int lines = ScreenLineCount();
  const int rows = std::min(lines, LINES);
  const int columns = std::min(ScreenColumns, COLS);
  const bool tooSmall = LINES < lines || COLS < ScreenColumns;
  const int drawnRows = tooSmall ? rows - 1 : rows;
  PlaceScreen(lines);
  const uint16_t page = DisplayStart();
  for (int line = 1; line <= drawnRows; ++line) {
    for (int column = 1; column <= columns; ++column) {
      const uint8_t ch = CellChar(column, line, page);
      const uint8_t attribute = CellAttribute(column, line, page);
      const int index = (line - 1) * ScreenColumns + (column - 1);
      const uint16_t key = static_cast<uint16_t>(ch | attribute << 8);
      if (term.valid[index] && term.shown[index] == key) continue;
      term.shown[index] = key;
      term.valid[index] = true;
      DrawCell(column, line, ch, attribute);
    }
  }
  if (tooSmall && rows >= 1) {
    // One line asking for room, on the last line that exists: the smallest
    // terminal the screen fits (a taller screen follows a lower terminal down
    // to 24 lines).
    constexpr int SmallestScreenLines = 24;
    const int wanted = LINES < SmallestScreenLines ? std::min(lines, SmallestScreenLines) : lines;
    char request[80];
    std::snprintf(request, sizeof request, "Please enlarge the terminal to %d x %d", ScreenColumns,
                  wanted);
    const std::string text = request;
    for (int column = 1; column <= columns; ++column) {
      const size_t i = static_cast<size_t>(column - 1);
      const uint8_t ch = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
      const int index = (rows - 1) * ScreenColumns + (column - 1);
      term.valid[index] = false;
      DrawCell(column, rows, ch, 0x70);
    }
  }
  for (; term.bellsRung < BellCount(); ++term.bellsRung) beep();
  const bool cursorShown =
      CursorShape() != Cursor::Hidden && CursorLine() <= drawnRows && CursorColumn() <= columns;
  if (!cursorShown) {
    curs_set(0);
  } else {
    move(term.originLine + CursorLine() - 1, term.originColumn + CursorColumn() - 1);
    curs_set(CursorShape() == Cursor::Block ? 2 : 1);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (cursorShown) ShowCursorStyle(CursorShape());
  SendOutput();
}

// UTF-8 output where the locale has it, or where C.UTF-8 can be had.
void ChooseLocale() {
  std::setlocale(LC_ALL, "");
  term.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!term.utf8 && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
    term.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }
}

// Every key byte as it comes: no echo, no line editing, no translation.
void SetRawInput() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  // Flow control and signal keys off: Ctrl+S, Ctrl+Q, Ctrl+C, Ctrl+Z, Ctrl+V and
  // Ctrl+Y all reach the program as keys.
  termios settings{};
  ::tcgetattr(STDIN_FILENO, &settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN | ICANON | ECHO);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  term.raw = settings;
}

// Sixteen colours, eight with bold for the bright ones, or none (NO_COLOR, or a
// terminal with too few colour pairs).
void ChooseColours() {
  const char* noColour = std::getenv("NO_COLOR");
  term.info.monochrome = !has_colors() || (noColour != nullptr && *noColour != '\0');
  if (!term.info.monochrome) {
    start_color();
    term.colours16 = COLORS >= 16 && COLOR_PAIRS >= 256;
    if (!term.colours16 && COLOR_PAIRS < 64) {
      term.info.monochrome = true;
    } else {
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
  }
}

void InstallSignalHandlers() {
  quitSignal = 0;
  resizeSignal = 0;
  continueSignal = 0;
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  Install(SIGHUP, OnQuitSignal);
  Install(SIGTERM, OnQuitSignal);
  Install(SIGWINCH, OnResizeSignal);
  Install(SIGTSTP, OnStopSignal);
  for (int sig : FatalSignals) Install(sig, OnFatalSignal);
}

// A terminal that names a mouse key sequence can report the mouse.
void DetectMouse() {
  const char* mouse = tigetstr(const_cast<char*>("kmous"));
  SetMousePresent(mouse != nullptr && mouse != reinterpret_cast<char*>(-1) && *mouse != '\0');
}

// Libraries (the sound drivers among them) may write to standard error; on the
// full screen that would scatter text over it. The old one is kept for the end.
void SilenceStandardError() {
  term.savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

// The pipe curses writes into: its reading end never blocks, and it holds
// more than a whole screen's update, so that curses never waits on it.
bool OpenCursesPipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  term.cursesOut = ::fdopen(ends[1], "w");
  if (term.cursesOut == nullptr) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  term.cursesRead = ends[0];
  return true;
}

void CloseCursesPipe() {
  if (term.cursesOut != nullptr) std::fclose(term.cursesOut);
  if (term.cursesRead >= 0) ::close(term.cursesRead);
  term.cursesOut = nullptr;
  term.cursesRead = -1;
  term.output.clear();
}

// A terminal that cannot move the cursor to a cell ("dumb", a printing
// terminal) cannot show a full screen. Its description is read without sending
// anything to it; an unknown type counts as usable here and is refused by
// newterm.
bool CanAddressCursor(const char* termName) {
  int status = 0;
  if (setupterm(termName, STDOUT_FILENO, &status) != OK) return true;
  TERMINAL* probe = cur_term;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const bool usable = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != '\0';
  set_curterm(nullptr);
  del_curterm(probe);
  return usable;
}

}  // namespace

bool HasAnsiCursorMoves(const char* termName) {
  int status = 0;
  if (setupterm(termName, STDOUT_FILENO, &status) != OK) return false;
  TERMINAL* probe = cur_term;
  constexpr std::pair<const char*, std::string_view> Moves[] = {
      {"cup", "\033[%i%p1%d;%p2%dH"}, {"hpa", "\033[%i%p1%dG"},       {"vpa", "\033[%i%p1%dd"},
      {"cuf", "\033[%p1%dC"},         {"cub", "\033[%p1%dD"},         {"cuu", "\033[%p1%dA"},
      {"cud", "\033[%p1%dB"},         {"csr", "\033[%i%p1%d;%p2%dr"}, {"cub1", "\b"}};
  bool all = true;
  for (const auto& [name, ansi] : Moves) {
    const char* value = tigetstr(const_cast<char*>(name));
    // A padding suffix ("$<5>") is a delay for slow terminals, not another move.
    all = all && value != nullptr && value != reinterpret_cast<char*>(-1) &&
          std::string_view(value).substr(0, std::string_view(value).find("$<")) == ansi;
  }
  set_curterm(nullptr);
  del_curterm(probe);
  return all;
}

char32_t TerminalGlyph(uint8_t ch) {
  return Cp437ToUnicode(ch);
}

int CursorStyleNumber(Cursor shape) {
  switch (shape) {
    case Cursor::Underline:
      return 3;  // blinking underline
    case Cursor::Block:
      return 1;  // blinking block
    case Cursor::Hidden:
      break;
  }
  return 0;
}

std::string CursorStyleSequence(const std::string& setStyle, Cursor shape) {
  const int style = CursorStyleNumber(shape);
  if (setStyle.empty() || style == 0) return {};
  const char* text = tiparm(setStyle.c_str(), style);
  return text != nullptr ? text : std::string();
}

bool OpenTerminal(std::string& error) {
  if (term.open) return true;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "vext: standard input and output must be a terminal";
    return false;
  }
  ChooseLocale();
  if (::tcgetattr(STDIN_FILENO, &term.saved) != 0) {
    error = "vext: cannot read the terminal settings";
    return false;
  }
  savedForSignals = term.saved;
  const char* termName = std::getenv("TERM");
  if (termName == nullptr || *termName == '\0') {
    error = "vext: TERM is not set";
    return false;
  }
  if (!CanAddressCursor(termName)) {
    error = std::string("vext: the terminal type \"") + termName +
            "\" cannot place the cursor; a full-screen terminal is needed";
    return false;
  }
  term.ansiMoves = HasAnsiCursorMoves(termName);
  if (!OpenCursesPipe()) {
    error = "vext: cannot create a pipe";
    return false;
  }
  term.screen = newterm(nullptr, term.cursesOut, stdin);
  if (term.screen == nullptr) {
    CloseCursesPipe();
    error = std::string("vext: cannot use the terminal type \"") + termName + "\"";
    return false;
  }
  set_term(term.screen);
  // curses learns the size from the terminal itself, not from its pipe.
  if (winsize ws{};
      ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  SetRawInput();
  ChooseColours();
  term.info.lines = LINES;
  term.info.columns = COLS;
  term.pairsMade.reset();
  term.valid.reset();
  term.outputState = OutputState{};
  term.originColumn = 0;
  term.originLine = 0;
  SetMouseOrigin(0, 0);
  term.bellsRung = BellCount();
  term.inputClosed = false;
  term.cursorStyle.clear();
  AppendCapability(term.cursorStyle, "Ss");
  term.styleShown = Cursor::Hidden;
  PrepareRestoreText();

  if (selfPipe[0] < 0 && ::pipe2(selfPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    endwin();
    delscreen(term.screen);
    CloseCursesPipe();
    error = "vext: cannot create a pipe";
    return false;
  }
  InstallSignalHandlers();
  DetectMouse();
  SilenceStandardError();
  SetClock({MonotonicNow, TerminalWait, PresentScreen});
  term.open = true;
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(CloseTerminal);
    atExitInstalled = true;
  }
  erase();
  return true;
}

void CloseTerminal() {
  if (!term.open) return;
  SetMouseReports(false);
  term.open = false;
  curs_set(1);
  endwin();
  RestoreCursorStyle();
  delscreen(term.screen);
  term.screen = nullptr;
  SendOutput();
  CloseCursesPipe();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
  if (term.savedStderr >= 0) {
    ::dup2(term.savedStderr, STDERR_FILENO);
    ::close(term.savedStderr);
    term.savedStderr = -1;
  }
  for (int sig : FatalSignals) ::signal(sig, SIG_DFL);
  for (int sig : {SIGHUP, SIGTERM, SIGWINCH, SIGTSTP}) ::signal(sig, SIG_DFL);
  SetClock({});
}

void QuitOnInterrupt() {
  Install(SIGINT, OnQuitSignal);
}

bool TerminalOpen() {
  return term.open;
}

TerminalInfo Terminal() {
  return term.info;
}

void SetMouseReports(bool on) {
  if (!term.open || term.mouseOn == on) return;
  term.mouseOn = on;
  mouseReportsOn = on ? 1 : 0;
  WriteRaw(on ? MouseOn : MouseOff);
  SendOutput();
}

}  // namespace vext
