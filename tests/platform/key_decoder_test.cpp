/*
 * Tests the terminal input decoder by feeding it bytes with timestamps and checking the key and
 * mouse events it gives. Feed passes bytes one at a time to DecodeByte at one moment, and Timeout
 * calls DecodeTimeout; both turn the events into KeyName strings or a mouse line, so each case
 * compares plain strings. DecoderDeadline tells when held bytes will be settled, and Never means
 * nothing waits. A lone Esc, Esc O and partial sequences stay held until a later byte or the
 * timeout settles them. The decoder keeps held bytes and mouse buttons between calls, so each case
 * starts from a new decoder.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/key_names.h"

namespace vext {
namespace {

using Events = std::vector<std::string>;

// Keys print by KeyName, and a mouse event prints its button mask, column and line, e.g. "mouse 1
// at 10,5". This lets key and mouse results share one list of strings.
std::string Describe(const InputEvent& event) {
  if (event.kind == InputEvent::Kind::Key) return KeyName(event.key);
  return "mouse " + std::to_string(event.mouse.buttons) + " at " +
         std::to_string(event.mouse.column) + "," + std::to_string(event.mouse.line);
}

// Feeds all bytes at one moment and describes the events they complete.
Events Feed(KeyDecoder& decoder, std::string_view bytes, Micros now = 0) {
  // One output vector gathers the events of every byte in order, so it shows both an earlier key
  // settled by a later byte and a sequence completed by the last byte.
  std::vector<InputEvent> out;
  for (char byte : bytes) DecodeByte(decoder, static_cast<uint8_t>(byte), now, out);
  Events described;
  for (const InputEvent& event : out) described.push_back(Describe(event));
  return described;
}

// Nothing is fed here: DecodeTimeout alone decides, from the time given, whether held bytes are
// settled into a key or dropped.
Events Timeout(KeyDecoder& decoder, Micros now) {
  std::vector<InputEvent> out;
  DecodeTimeout(decoder, now, out);
  Events described;
  for (const InputEvent& event : out) described.push_back(Describe(event));
  return described;
}

// A name for the trace, the bytes a terminal sends, and the key code the decoder must give for
// them.
struct KeyCase {
  const char* what;
  std::string bytes;
  KeyCode key;
};

// Every case must give its key at once, with nothing left waiting.
void ExpectKeys(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh decoder per case keeps one case's held bytes or buttons out of the next.
    KeyDecoder decoder;
    // Exactly one event is expected. A deadline of Never after it shows that no byte is still held
    // waiting for more input or the timeout.
    EXPECT_EQ(Feed(decoder, c.bytes), Events{KeyName(c.key)});
    EXPECT_EQ(DecoderDeadline(decoder), Never);
  }
}

TEST(KeyDecoder, SingleBytesAndUtf8) {
  // DEL and BS both give the same Backspace code, and NUL gives a code of its own rather than 0. A
  // UTF-8 character gives one code after its last byte, with no deadline left.
  ExpectKeys({
      {"letter", "a", 'a'},
      {"capital", "Z", 'Z'},
      {"space", " ", 0x0020},
      {"tilde", "~", '~'},
      {"Backspace as DEL", "\x7f", 0x0008},
      {"Backspace as BS", "\x08", 0x0008},
      {"Enter", "\r", 0x000D},
      {"Ctrl+J", "\n", 0x000A},
      {"Tab", "\t", 0x0009},
      {"Ctrl+A", "\x01", 0x0001},
      {"Ctrl+C", "\x03", 0x0003},
      {"Ctrl+Q", "\x11", 0x0011},
      {"Ctrl+R", "\x12", 0x0012},
      {"Ctrl+S", "\x13", 0x0013},
      {"Ctrl+V", "\x16", 0x0016},
      {"Ctrl+Y", "\x19", 0x0019},
      {"Ctrl+Z", "\x1a", 0x001A},
      {"Ctrl+Space", std::string(1, '\0'), 0x0300},
      {"e acute", "\xc3\xa9", 0x0082},
      {"u umlaut", "\xc3\xbc", 0x0081},
      {"pound", "\xc2\xa3", 0x009C},
      {"light shade", "\xe2\x96\x91", 0x00B0},
  });
}

TEST(KeyDecoder, FunctionKeySequences) {
  // The same key comes in several terminal forms (SS3, vt numbers, the linux console's Esc [ [,
  // rxvt's ^ and $ endings), and each form must decode alike. When the modifier number names more
  // than one modifier, Ctrl wins over Alt and Alt over Shift, as the three "counts as" cases show.
  ExpectKeys({
      {"F1 SS3", "\033OP", 0x3B00},
      {"F2 SS3", "\033OQ", 0x3C00},
      {"F3 SS3", "\033OR", 0x3D00},
      {"F4 SS3", "\033OS", 0x3E00},
      {"F1 vt", "\033[11~", 0x3B00},
      {"F4 vt", "\033[14~", 0x3E00},
      {"F1 linux", "\033[[A", 0x3B00},
      {"F5 linux", "\033[[E", 0x3F00},
      {"F5", "\033[15~", 0x3F00},
      {"F6", "\033[17~", 0x4000},
      {"F7", "\033[18~", 0x4100},
      {"F8", "\033[19~", 0x4200},
      {"F9", "\033[20~", 0x4300},
      {"F10", "\033[21~", 0x4400},
      {"F11", "\033[23~", 0x8500},
      {"F12", "\033[24~", 0x8600},
      {"Shift+F1", "\033[1;2P", 0x5400},
      {"Shift+F4", "\033[1;2S", 0x5700},
      {"Shift+F5", "\033[15;2~", 0x5800},
      {"Shift+F10", "\033[21;2~", 0x5D00},
      {"Shift+F12", "\033[24;2~", 0x8800},
      {"Ctrl+F1", "\033[1;5P", 0x5E00},
      {"Ctrl+F6", "\033[17;5~", 0x6300},
      {"Ctrl+F10", "\033[21;5~", 0x6700},
      {"Ctrl+F11", "\033[23;5~", 0x8900},
      {"Alt+F1", "\033[1;3P", 0x6800},
      {"Alt+F10", "\033[21;3~", 0x7100},
      {"Alt+F12", "\033[24;3~", 0x8C00},
      {"Ctrl+Alt+F2 counts as Ctrl", "\033[1;7Q", 0x5F00},
      {"Shift+Alt+F3 counts as Alt", "\033[1;4R", 0x6A00},
      {"Ctrl+Shift+F9 counts as Ctrl", "\033[20;6~", 0x6600},
      {"old xterm Ctrl+F1", "\033O5P", 0x5E00},
      {"rxvt Ctrl+F10", "\033[21^", 0x6700},
      {"rxvt Shift+F10", "\033[21$", 0x5D00},
  });
}

TEST(KeyDecoder, CursorBlockSequences) {
  // Shift is dropped on cursor and paging keys: Shift+Up gives Up's code and Shift+PgDn gives
  // PgDn's. Ctrl and Alt give codes of their own, and Home and End each come in four forms.
  ExpectKeys({
      {"Up", "\033[A", 0x4800},
      {"Down", "\033[B", 0x5000},
      {"Right", "\033[C", 0x4D00},
      {"Left", "\033[D", 0x4B00},
      {"Up app mode", "\033OA", 0x4800},
      {"Down app mode", "\033OB", 0x5000},
      {"Right app mode", "\033OC", 0x4D00},
      {"Left app mode", "\033OD", 0x4B00},
      {"Shift+Up", "\033[1;2A", 0x4800},
      {"Shift+Left", "\033[1;2D", 0x4B00},
      {"Ctrl+Up", "\033[1;5A", 0x8D00},
      {"Ctrl+Down", "\033[1;5B", 0x9100},
      {"Ctrl+Right", "\033[1;5C", 0x7400},
      {"Ctrl+Left", "\033[1;5D", 0x7300},
      {"Alt+Up", "\033[1;3A", 0x9800},
      {"Alt+Down", "\033[1;3B", 0xA000},
      {"Alt+Right", "\033[1;3C", 0x9D00},
      {"Alt+Left", "\033[1;3D", 0x9B00},
      {"Home vt", "\033[1~", 0x4700},
      {"Home rxvt", "\033[7~", 0x4700},
      {"Home xterm", "\033[H", 0x4700},
      {"Home app mode", "\033OH", 0x4700},
      {"End vt", "\033[4~", 0x4F00},
      {"End rxvt", "\033[8~", 0x4F00},
      {"End xterm", "\033[F", 0x4F00},
      {"End app mode", "\033OF", 0x4F00},
      {"Ins", "\033[2~", 0x5200},
      {"Del", "\033[3~", 0x5300},
      {"PgUp", "\033[5~", 0x4900},
      {"PgDn", "\033[6~", 0x5100},
      {"Ctrl+Home", "\033[1;5H", 0x7700},
      {"Ctrl+End", "\033[1;5F", 0x7500},
      {"Ctrl+Home vt", "\033[1;5~", 0x7700},
      {"Ctrl+PgUp", "\033[5;5~", 0x8400},
      {"Ctrl+PgDn", "\033[6;5~", 0x7600},
      {"Shift+PgDn", "\033[6;2~", 0x5100},
      {"rxvt Shift+Up", "\033[a", 0x4800},
      {"rxvt Ctrl+Left", "\033Od", 0x7300},
  });
}

TEST(KeyDecoder, AltAndKeypadSequences) {
  // Esc followed at once by a printable byte is that byte with Alt. The SS3 keypad keys give the
  // plain characters and Enter rather than keys of their own.
  ExpectKeys({
      {"Shift+Tab", "\033[Z", 0x0F00},
      {"Alt+1", "\0331", 0x7800},
      {"Alt+9", "\0339", 0x8000},
      {"Alt+0", "\0330", 0x8100},
      {"Alt+-", "\033-", 0x8200},
      {"Alt+=", "\033=", 0x8300},
      {"Alt+A", "\033a", 0x1E00},
      {"Alt+S", "\033s", 0x1F00},
      {"Alt+Z", "\033z", 0x2C00},
      {"Alt+Shift+Q", "\033Q", 0x1000},
      {"Alt+Shift+P", "\033P", 0x1900},
      {"keypad Enter", "\033OM", 0x000D},
      {"keypad *", "\033Oj", '*'},
      {"keypad +", "\033Ok", '+'},
      {"keypad -", "\033Om", '-'},
      {"keypad 0", "\033Op", '0'},
      {"keypad 9", "\033Oy", '9'},
  });
}

// Each input is dropped whole: the 'x' after it is the only key.
TEST(KeyDecoder, UnknownInputIsDroppedWhole) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The cases cover known sequence shapes with no key, mouse wheel reports, input long enough to
  // hit the buffer limit, and UTF-8 that is broken or names a character no key stands for.
  const Case cases[] = {
      {"unknown key number", "\033[99~"},
      {"device attributes reply", "\033[?1;2c"},
      {"keypad 5 with Ctrl", "\033[1;5E"},
      {"bracketed paste start", "\033[200~"},
      {"unknown SS3", "\033Oz"},
      {"Alt+semicolon", "\033;"},
      {"Alt+Space", "\033 "},
      {"linux console unknown", "\033[[Z"},
      {"SGR wheel up", "\033[<64;10;5M"},
      {"SGR wheel down", "\033[<65;10;5M"},
      {"X10 wheel", "\033[M`!!"},
      {"overlong number", "\033[" + std::string(100, '1') + "~"},
      {"Ctrl+Left padded past any key's length", "\033[1;5" + std::string(40, ';') + "D"},
      {"invalid byte", "\xff"},
      {"stray continuation byte", "\x80"},
      {"overlong UTF-8", "\xc0\xaf"},
      {"character shown by a control glyph", "\xe2\x98\xba"},
      {"character with no glyph", "\xf0\x9f\x98\x80"},
      {"UTF-8 cut short", "\xc3"},
      {"surrogate", "\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    // The appended 'x' shows the decoder is idle again after the dropped input: it neither
    // swallows the 'x' nor gives a key for part of the input.
    EXPECT_EQ(Feed(decoder, c.bytes + "x"), Events{"x"});
    EXPECT_EQ(DecoderDeadline(decoder), Never);
    // However long the input, the decoder holds at most 32 bytes, and the 100-digit number and the
    // 40 semicolons both run past that.
    EXPECT_LE(decoder.pending.size(), 32u);
  }
}

// A byte that cannot continue a sequence settles it and then counts on its own.
TEST(KeyDecoder, InterruptedSequences) {
  struct Case {
    const char* what;
    std::string bytes;
    Events events;
  };
  // An Esc settled by the next byte comes out as Esc, while a partial CSI gives nothing and Esc O
  // gives A-o. A second Esc both settles the first one and starts a new sequence.
  const Case cases[] = {
      {"Esc then Enter", "\033\r", {"Esc", "Enter"}},
      {"Esc then Backspace", "\033\x7f", {"Esc", "BS"}},
      {"Esc then e acute", "\033\xc3\xa9", {"Esc", "0082h"}},
      {"CSI cut by Enter", "\033[1;5\r", {"Enter"}},
      {"CSI cut by a new sequence", "\033[1\033[A", {"Up"}},
      {"Esc O cut by Enter", "\033O\r", {"A-o", "Enter"}},
      {"Esc Esc then Up", "\033\033[A", {"Esc", "Up"}},
      {"Esc Esc then Alt+A", "\033\033a", {"Esc", "A-a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    EXPECT_EQ(Feed(decoder, c.bytes), c.events);
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  const Micros start = 5'000'000;
  EXPECT_EQ(Feed(decoder, "\033", start), Events{});
  EXPECT_EQ(DecoderDeadline(decoder), start + EscTimeout);
  // One microsecond before the deadline the Esc is still held, and at the deadline itself it is
  // given. The deadline then returns to Never, so a later timeout gives nothing.
  EXPECT_EQ(Timeout(decoder, start + EscTimeout - 1), Events{});
  EXPECT_EQ(Timeout(decoder, start + EscTimeout), Events{"Esc"});
  EXPECT_EQ(DecoderDeadline(decoder), Never);
  EXPECT_EQ(Timeout(decoder, start + 2 * EscTimeout), Events{});
}

TEST(KeyDecoder, EscEscGivesOneEscAtOnceAndOneAfterTheTimeout) {
  KeyDecoder decoder;
  EXPECT_EQ(Feed(decoder, "\033", 0), Events{});
  // The second Esc, 10,000 µs later, gives the first one at once and is held itself, so the
  // deadline moves to 10,000 + EscTimeout.
  EXPECT_EQ(Feed(decoder, "\033", 10'000), Events{"Esc"});
  EXPECT_EQ(DecoderDeadline(decoder), 10'000 + EscTimeout);
  EXPECT_EQ(Timeout(decoder, 10'000 + EscTimeout), Events{"Esc"});
}

TEST(KeyDecoder, SequenceSplitAcrossReads) {
  KeyDecoder decoder;
  const std::string bytes = "\033[1;5D";
  // Each byte but the last is fed 10,000 µs after the one before, with a Timeout call at the same
  // moment, and neither may settle the partial Ctrl+Left. The last byte comes at 55,000 µs and
  // completes it.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    const Micros now = static_cast<Micros>(i) * 10'000;
    EXPECT_EQ(Feed(decoder, bytes.substr(i, 1), now), Events{}) << i;
    EXPECT_EQ(Timeout(decoder, now), Events{}) << i;
  }
  EXPECT_EQ(Feed(decoder, bytes.substr(bytes.size() - 1), 55'000), Events{"C-Left"});
  EXPECT_EQ(DecoderDeadline(decoder), Never);
}

// DecodeByte checks the deadline itself: a byte arriving at the deadline first releases the held
// Esc, then stands alone rather than making Alt+A.
TEST(KeyDecoder, LateByteDoesNotJoinEsc) {
  KeyDecoder decoder;
  EXPECT_EQ(Feed(decoder, "\033", 0), Events{});
  // No DecodeTimeout call came in between; the byte is still too late for Alt.
  EXPECT_EQ(Feed(decoder, "a", EscTimeout), (Events{"Esc", "a"}));
}

TEST(KeyDecoder, UnfinishedSequencesAreDroppedAtTheTimeout) {
  // Unlike a lone Esc or Esc O, a CSI start, part of a mouse report or part of a UTF-8 character
  // gives no event at the timeout. It is dropped, and the next byte decodes normally.
  for (const std::string bytes : {"\033[1;5", "\033[", "\033[<0;10", "\033[M !", "\xe2\x96"}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    KeyDecoder decoder;
    EXPECT_EQ(Feed(decoder, bytes, 0), Events{});
    EXPECT_EQ(Timeout(decoder, EscTimeout), Events{});
    EXPECT_EQ(DecoderDeadline(decoder), Never);
    EXPECT_EQ(Feed(decoder, "x", EscTimeout), Events{"x"});
  }
}

TEST(KeyDecoder, EscOAloneIsAltShiftO) {
  KeyDecoder decoder;
  EXPECT_EQ(Feed(decoder, "\033O", 0), Events{});
  // At the timeout the held Esc O gives A-o, the same name it gets when an Enter interrupts it.
  EXPECT_EQ(Timeout(decoder, EscTimeout), Events{"A-o"});
}

// Held buttons are kept as a mask across reports: a left press gives 1, a right press adds 2, a
// middle press gives 4, and a release (lowercase m) clears its bit. The report of 32 keeps the
// left bit, but the last report, 35, gives 0 although the middle press had set 4, so that report
// replaces the mask. The wheel report gives no event.
TEST(KeyDecoder, SgrMouseTracksHeldButtons) {
  KeyDecoder decoder;
  EXPECT_EQ(Feed(decoder, "\033[<0;10;5M"), Events{"mouse 1 at 10,5"});
  EXPECT_EQ(Feed(decoder, "\033[<32;12;6M"), Events{"mouse 1 at 12,6"});
  EXPECT_EQ(Feed(decoder, "\033[<2;12;6M"), Events{"mouse 3 at 12,6"});
  EXPECT_EQ(Feed(decoder, "\033[<2;12;6m"), Events{"mouse 1 at 12,6"});
  EXPECT_EQ(Feed(decoder, "\033[<0;130;60m"), Events{"mouse 0 at 130,60"});
  EXPECT_EQ(Feed(decoder, "\033[<1;1;1M"), Events{"mouse 4 at 1,1"});
  EXPECT_EQ(Feed(decoder, "\033[<64;1;1M"), Events{});
  EXPECT_EQ(Feed(decoder, "\033[<35;20;7M"), Events{"mouse 0 at 20,7"});
  EXPECT_EQ(DecoderDeadline(decoder), Never);
}

TEST(KeyDecoder, X10MouseReports) {
  KeyDecoder decoder;
  // Button byte 32 + 0 (left), column 100 and line 3, each + 32.
  EXPECT_EQ(Feed(decoder, "\033[M \x84#"), Events{"mouse 1 at 100,3"});
  // The '"' byte reports the right button, so the mask becomes 3 while the left is still held.
  EXPECT_EQ(Feed(decoder, "\033[M\"\x84#"), Events{"mouse 3 at 100,3"});
  // Button 3 is X10's release, which does not say which button went up.
  EXPECT_EQ(Feed(decoder, "\033[M#!!"), Events{"mouse 0 at 1,1"});
  EXPECT_EQ(DecoderDeadline(decoder), Never);
}

}  // namespace
}  // namespace vext
