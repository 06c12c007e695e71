#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace vext {
namespace {

// The sequence that shows a cursor shape, from the terminal's Ss capability:
// nothing without one, nothing for the hidden cursor.
TEST(CursorStyleSequenceTest, UnderlineForInsertBlockForOverwrite) {
  const std::string xterm = "\033[%p1%d q";
  const struct {
    std::string setStyle;
    Cursor shape;
    std::string expected;
  } cases[] = {
      {xterm, Cursor::Underline, "\033[3 q"},
      {xterm, Cursor::Block, "\033[1 q"},
      {xterm, Cursor::Hidden, ""},
      {"", Cursor::Underline, ""},
      {"", Cursor::Block, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CursorStyleSequence(c.setStyle, c.shape), c.expected)
        << static_cast<int>(c.shape) << " with \"" << c.setStyle.substr(1) << '"';
  }
}

// A screen update's runs of SGR sequences go out as one sequence each, with
// the same rendition: a reset or colour that a later one overrides is left
// out, the character set shifts between them come first, and everything else
// stays where it is.
TEST(CompactSgrTest, JoinsRunsOfSgrSequences) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\033[97m\033[44mtext", "\033[97;44mtext"},
      {"\033[m\017\033[39;49m\033[37m\033[40m", "\017\033[0;37;40m"},
      {"\033[1m\033[m", "\033[m"},
      {"\033[38;5;39m\033[48;5;0m", "\033[38;5;39;48;5;0m"},
      {"\033[38;5;39m\033[97m", "\033[97m"},
      {"\033[4;12H\033[97mA\033[40m\342\224\202", "\033[4;12H\033[97mA\033[40m\342\224\202"},
      {"\033[m\017x", "\033[m\017x"},
      {"\033[?25l\033[Kabc", "\033[?25l\033[Kabc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompactSgr(c.in), c.out) << c.in.substr(1);
  }
}

// A line scrolled in is cleared with blanks and then written: the blanks go.
// Blanks that stay on the screen, or whose cells the output later reaches
// in ways not followed, are kept.
TEST(DropOverwrittenBlanksTest, DropsOnlyBlanksWrittenOverLater) {
  const std::string blanks(6, ' ');
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // Written over from column 1 after a scroll region reset.
      {"\033[3;5r\033[5;1H\r\n" + blanks + "\033[1;9r\033[5;1Habcdef",
       "\033[3;5r\033[5;1H\r\n\033[1;9r\033[5;1Habcdef"},
      // Only part of the run is written again.
      {"\033[5;1H" + blanks + "\033[5;1Habc", "\033[5;1H" + blanks + "\033[5;1Habc"},
      // What follows the run depends on where it left the cursor.
      {"\033[5;1H" + blanks + "x\033[5;1Habcdef", "\033[5;1H" + blanks + "x\033[5;1Habcdef"},
      // A line feed may scroll the run away before it is written again.
      {"\033[5;1H" + blanks + "\033[4;1H\n\033[5;1Habcdef",
       "\033[5;1H" + blanks + "\033[4;1H\n\033[5;1Habcdef"},
      // An erase the cursor's place is not followed through.
      {"\033[5;1H" + blanks + "\033[5;1H\033[Kabcdef",
       "\033[5;1H" + blanks + "\033[5;1H\033[Kabcdef"},
      // Colours and wide characters between: the cells still count.
      {"\033[5;3H" + blanks + "\033[5;3H\033[97;44m\342\225\221bcdef",
       "\033[5;3H\033[5;3H\033[97;44m\342\225\221bcdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DropOverwrittenBlanks(c.in, 25, 80), c.out) << c.in.substr(1);
  }
}

// A small terminal for the tests below: the cells (character and rendition),
// the cursor with the pending wrap after the last column, the scroll region,
// the rendition and the character set shift, as an ANSI terminal keeps them
// for the output curses sends. A line feed does not return the carriage.
struct TinyTerminal {
  static constexpr int Lines = 25;
  static constexpr int Columns = 80;
  struct Cell {
    std::string ch = " ";
    std::string look;
    bool operator==(const Cell&) const = default;
  };
  std::vector<Cell> cells = std::vector<Cell>(Lines * Columns);
  int line = 1, column = 1, top = 1, bottom = Lines;
  bool wrapPending = false;
  std::string fg, bg;
  std::set<std::string> attributes;
  int shift = 0;

  std::string Look() const {
    std::string look = fg + "/" + bg + "/" + std::to_string(shift);
    for (const auto& a : attributes) look += "," + a;
    return look;
  }
  void ScrollUp() {
    for (int l = top; l < bottom; ++l) {
      for (int c = 1; c <= Columns; ++c) cells[Index(l, c)] = cells[Index(l + 1, c)];
    }
    for (int c = 1; c <= Columns; ++c) cells[Index(bottom, c)] = Cell{" ", "/" + bg + "/0"};
  }
  void ScrollDown() {
    for (int l = bottom; l > top; --l) {
      for (int c = 1; c <= Columns; ++c) cells[Index(l, c)] = cells[Index(l - 1, c)];
    }
    for (int c = 1; c <= Columns; ++c) cells[Index(top, c)] = Cell{" ", "/" + bg + "/0"};
  }
  static size_t Index(int l, int c) { return static_cast<size_t>((l - 1) * Columns + (c - 1)); }
  void LineFeed() {
    if (line == bottom) {
      ScrollUp();
    } else if (line < Lines) {
      ++line;
    }
  }
  void Sgr(const std::string& params) {
    std::vector<int> p;
    size_t start = 0;
    while (true) {
      const size_t semi = params.find(';', start);
      p.push_back(std::atoi(params.substr(start, semi - start).c_str()));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    for (size_t k = 0; k < p.size(); ++k) {
      const int n = p[k];
      if (n == 0) {
        fg.clear();
        bg.clear();
        attributes.clear();
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        fg = std::to_string(n);
      } else if (n == 39) {
        fg.clear();
      } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
        bg = std::to_string(n);
      } else if (n == 49) {
        bg.clear();
      } else if ((n == 38 || n == 48) && k + 2 < p.size() && p[k + 1] == 5) {
        (n == 38 ? fg : bg) = "5;" + std::to_string(p[k + 2]);
        k += 2;
      } else {
        attributes.insert(std::to_string(n));
      }
    }
  }
  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B && bytes[i + 1] == 'M') {
        wrapPending = false;
        if (line == top) {
          ScrollDown();
        } else if (line > 1) {
          --line;
        }
        i += 2;
      } else if (c == 0x1B) {
        size_t j = i + 2;
        const bool mode = bytes[j] == '?';
        while (bytes[j] == '?' || bytes[j] == ';' || (bytes[j] >= '0' && bytes[j] <= '9')) ++j;
        const std::string params = bytes.substr(i + 2, j - i - 2);
        const char final = bytes[j];
        i = j + 1;
        if (mode) continue;
        const int a = std::max(1, std::atoi(params.c_str()));
        const size_t semi = params.find(';');
        const int b = semi == std::string::npos ? 1 : std::max(1, std::atoi(&params[semi + 1]));
        if (final != 'm') wrapPending = false;
        switch (final) {
          case 'm':
            Sgr(params);
            break;
          case 'H':
            line = params.empty() ? 1 : a;
            column = b;
            break;
          case 'd':
            line = a;
            break;
          case 'G':
            column = a;
            break;
          case 'C':
            column = std::min(Columns, column + a);
            break;
          case 'D':
            column = std::max(1, column - a);
            break;
          case 'A':
            line = std::max(line >= top ? top : 1, line - a);
            break;
          case 'B':
            line = std::min(line <= bottom ? bottom : Lines, line + a);
            break;
          case 'r':
            top = params.empty() ? 1 : a;
            bottom = semi == std::string::npos ? Lines : b;
            line = column = 1;
            break;
          case 'K':
            for (int k = column; k <= Columns; ++k)
              cells[Index(line, k)] = Cell{" ", "/" + bg + "/0"};
            break;
          default:
            ADD_FAILURE() << "sequence not modelled: " << final;
        }
      } else if (c == '\r') {
        column = 1;
        wrapPending = false;
        ++i;
      } else if (c == '\n') {
        LineFeed();
        wrapPending = false;
        ++i;
      } else if (c == '\b') {
        if (column > 1 && !wrapPending) --column;
        wrapPending = false;
        ++i;
      } else if (c == 0x0E || c == 0x0F) {
        shift = c == 0x0E ? 1 : 0;
        ++i;
      } else {
        size_t j = i + 1;
        while (j < bytes.size() && (static_cast<unsigned char>(bytes[j]) & 0xC0) == 0x80) ++j;
        if (wrapPending) {
          column = 1;
          LineFeed();
          wrapPending = false;
        }
        cells[Index(line, column)] = Cell{bytes.substr(i, j - i), Look()};
        if (column == Columns) {
          wrapPending = true;
        } else {
          ++column;
        }
        i = j;
      }
    }
  }
};

// Real curses output (updates one after another, the terminal set up as the
// case says) gives the same screen, cursor and rendition when rewritten, in
// no more bytes; where the cursor's place is known, in fewer.
TEST(ShortenOutputTest, SameScreenInFewerBytes) {
  const std::string block = "\342\226\210", upper = "\342\226\200", lower = "\342\226\204";
  const std::string half = "\342\226\220", vline = "\342\224\202", dline = "\342\225\221";
  const std::string reset = "\017\033[0;37;40m";
  const struct {
    const char* what;
    bool placeKnown;  // the cursor's place and the rendition at the start
    std::vector<std::string> updates;
    bool shorter;
  } cases[] = {
      {"counter digits and track marks",
       true,
       {"\033[12;78H\033[97;44m6" + reset,
        "\b\033[97;44m7\033[17;20H\033[92;40m" + half + block + "\033[18d\b\b" + half + block +
            reset,
        "\033[12;78H\033[97;44m8" + reset},
       true},
      {"level meters, reverse index",
       true,
       {"\033[17;8H\033[31;44m" + lower + lower + lower + "\033[18;65H\033[31;42m" + upper + upper +
        upper + "\033[19;65H   \033[20;65H   " + reset + "\033M\033M\b\b\b\033[31;44m" + lower +
        lower + lower + "\033[19;27H" + lower + lower + lower + reset},
       true},
      {"list cursor step",
       true,
       {"\033[4;37H\033[97;44m .  " + vline + " <DIRECTORY>   " + vline +
        "\033[5;37H\033[97;40m .. " + vline + " <DIRECTORY>   " + vline + reset},
       false},
      {"scroll in a region",
       true,
       {"\033[4;18r\033[18;1H\r\n\033[1;25r\033[4;5H\033[97;44mV E X T\033[5;5HMOD EDITOR\033[6;9H"
        "    \033[7;8H\342\225\220\342\225\220" +
        reset},
       true},
      {"pattern rows",
       true,
       {"\033[12;78H\033[97;44mA\033[14;2H    " + vline + "     " + vline +
            "\033[15;2H\033[97;40m    " + vline + "\033[97;44m" + dline + reset,
        "\033[12;78H\033[97;44mB\033[15;2H    " + vline + reset},
       true},
      {"past the last column", true, {"\033[3;75Habcdef\033[4;1Hxy\033[4;9Hz"}, true},
      {"erase in colour",
       true,
       {"\033[5;1H\033[97;44mab" + reset + "\033[K\033[6;1H\033[97;44mc" + reset},
       false},
      {"place not known at the start",
       false,
       {"\033[C\033[97;44ma\033[5;3Hab\033[5;9Hc" + reset, "\033[5;12Hd" + reset},
       true},
  };
  for (const auto& c : cases) {
    TinyTerminal original;
    TinyTerminal rewritten;
    // Something on the screen to write over, and a place and rendition.
    for (TinyTerminal* t : {&original, &rewritten}) {
      for (int l = 1; l <= TinyTerminal::Lines; ++l) {
        t->Feed("\033[" + std::to_string(l) + ";1H" + std::string(TinyTerminal::Columns - 1, '.'));
      }
      t->Feed("\033[10;40H" + reset);
    }
    OutputState state;
    if (c.placeKnown) {
      state.line = 10;
      state.column = 40;
      state.top = 1;
      state.bottom = TinyTerminal::Lines;
      state.shown.known = true;
      state.shown.foreground = "37";
      state.shown.background = "40";
      state.shown.shift = 0;
      state.wanted = state.shown;
    }
    size_t before = 0;
    size_t after = 0;
    for (const std::string& update : c.updates) {
      original.Feed(update);
      const std::string shorter =
          ShortenOutput(update, TinyTerminal::Lines, TinyTerminal::Columns, state);
      rewritten.Feed(shorter);
      before += update.size();
      after += shorter.size();
    }
    rewritten.Feed(state.pending);  // what the next output would send first
    after += state.pending.size();
    EXPECT_TRUE(original.cells == rewritten.cells) << c.what;
    EXPECT_EQ(original.line, rewritten.line) << c.what;
    EXPECT_EQ(original.column, rewritten.column) << c.what;
    EXPECT_EQ(original.Look(), rewritten.Look()) << c.what;
    EXPECT_LE(after, before) << c.what;
    if (c.shorter) {
      EXPECT_LT(after, before) << c.what;
    }
  }
}

// The move chosen for a few places: along the line, to the next line, by
// column only; the rendition only before a character, as the change needed.
TEST(ShortenOutputTest, ChoosesTheShortestMove) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\033[5;10Hab\033[5;20Hc", "\033[5;10Hab\033[8Cc"},
      {"\033[5;10Hab\033[5;9Hc", "\033[5;10Hab\b\b\bc"},
      {"\033[5;70Hab\033[6;1Hc", "\033[5;70Hab\r\nc"},
      {"\033[5;70Hab\033[6;2Hc", "\033[5;70Hab\r\n\033[Cc"},
      {"\033[5;70Hab\033[5;1Hc", "\033[5;70Hab\rc"},
      {"\033[5;10Hab\033[3 q\033[5;20Hc", "\033[5;10Hab\033[3 q\033[8Cc"},
      {"\033[5;10Hab\033[2J\033[5;20Hc", "\033[5;10Hab\033[2J\033[5;20Hc"},
      {"\033[5;10H\033[97;44ma\017\033[0;37;40m\033[5;12H\033[97;44mb",
       "\033[5;10H\033[97;44ma\033[Cb"},
      {"\033[5;10H\033[1;97ma\017\033[0;37;40m\033[5;12H\033[97;44mb",
       "\033[5;10H\033[1;97ma\033[C\033[;97;44mb"},
  };
  for (const auto& c : cases) {
    OutputState state;
    state.line = 1;
    state.column = 1;
    state.top = 1;
    state.bottom = 25;
    state.shown.known = true;
    state.shown.foreground = "37";
    state.shown.background = "40";
    state.shown.shift = 0;
    state.wanted = state.shown;
    EXPECT_EQ(ShortenOutput(c.in, 25, 80, state), c.out) << c.in.substr(1);
  }
}

}  // namespace
// The output is only rewritten for terminals that move the cursor with the
// sequences the rewriting writes; one without them (a VT100 has no column or
// line address) gets curses's own moves.
TEST(ShortenOutputTest, OnlyForTerminalsWithTheAnsiMoves) {
  const std::pair<const char*, bool> cases[] = {{"xterm", true},  {"linux", true},
                                                {"screen", true}, {"vt100", false},
                                                {"dumb", false},  {"no-such-terminal", false}};
  for (const auto& [name, ansi] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(HasAnsiCursorMoves(name), ansi);
  }
}

}  // namespace vext
