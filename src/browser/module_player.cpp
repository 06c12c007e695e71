#include "browser/module_player.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "audio/player.h"
#include "audio/player_image.h"
#include "audio/song_times.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "editor/play_screen.h"
#include "modfile/mod_reader.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keycodes.h"
#include "platform/video.h"

namespace vext {

int ListenVolume = 100;

namespace {

constexpr KeyCode KeyCtrlC = 0x03;
constexpr int LabelColumn = 2;
constexpr int ValueColumn = 11;
constexpr int ValueWidth = ScreenColumns - ValueColumn;
constexpr int NameLines = 2;  // the file's name may take two lines
constexpr int FileLine = 2;
constexpr int ArchiveLine = FileLine + NameLines;
constexpr int TitleLine = ArchiveLine + 1;
constexpr int FormatLine = TitleLine + 1;
constexpr int TimeLine = FormatLine + 1;
constexpr int RuleLine = TimeLine + 1;
constexpr int FirstMeterLine = RuleLine + 1;
constexpr int MeterArea = ScreenColumns - 2;  // columns 2..79
constexpr int WidestMeter = 8;
// The displays are drawn at most this often (60 times a second), the fade
// stepped at least this often.
constexpr Micros FrameMicros = 1'000'000 / 60;
constexpr Micros FadeWakeMicros = 20'000;
constexpr Micros TimerTickSlack = TickTime(1);

int LastMeterLine() {
  return ScreenLines - 2;  // then the channel numbers, then the key line
}

uint8_t TextColour() {
  return ListColour;
}

// Writes `text` (code page 437) from `column` of `line`, cut or padded to `width`.
void PutText(int column, int line, std::string_view text, int width, uint8_t attribute) {
  for (int i = 0; i < width && column + i <= ScreenColumns; ++i) {
    const auto ch = static_cast<size_t>(i) < text.size()
                        ? static_cast<uint8_t>(text[static_cast<size_t>(i)])
                        : ' ';
    PutCell(column + i, line, ch, attribute);
  }
}

// A field of the file: bytes below 32 become spaces.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<uint8_t>(c) < 0x20) c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The last `width` characters of a text too long for its place, "..." first.
std::string EndOf(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  return "..." + text.substr(text.size() - (width - 3));
}

std::string Format(const char* format, int a, int b = 0, int c = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// One play: what is shown and how it ends.
struct Listen {
  PlayerShown shown;
  PlayerRun run;
  PlayedModule module;
  bool fading = false;
  bool songFade = false;  // the fade after the song came round for the last time
  Micros fadeStart = 0;
  Micros pausedAt = 0;
  Micros fadeMicros = 0;
  int shownVolume = 100;  // the volume on the screen: ListenVolume, whatever the fade
  bool stop = false;
  PlayerEnd end = PlayerEnd::SongEnded;
  std::vector<int> shownLevels;
  std::string timeText;
};

void DrawKeyLine() {
  const uint8_t textColour = Config.colours[ColourSlot::HelpText];
  const uint8_t keyColour = Config.colours[ColourSlot::HelpHighlight];
  int column = 1;
  const auto put = [&](uint8_t ch, uint8_t attribute) {
    if (column <= ScreenColumns) PutCell(column++, ScreenLines, ch, attribute);
  };
  put(' ', textColour);
  bool keyName = false;
  for (const char ch : std::string_view(PlayerKeyHints)) {
    if (ch == '~') {
      keyName = true;
      continue;
    }
    if (ch == ' ') keyName = false;
    put(static_cast<uint8_t>(ch), keyName ? keyColour : textColour);
  }
  while (column <= ScreenColumns) put(' ', textColour);
}

void DrawBar(const Listen& l) {
  std::string state = PlayingPaused() ? "Paused" : l.fading ? "Fading" : "";
  const std::string left = " VEXT player";
  const std::string right =
      state + (state.empty() ? "" : "   ") + Format("%d/%d ", l.shown.number, l.shown.count);
  std::string bar = left + std::string(ScreenColumns - left.size() - right.size(), ' ') + right;
  PutText(1, 1, bar, ScreenColumns, HighlightColour);
}

void DrawVolume(const Listen& l) {
  PutText(ScreenColumns - 11, FormatLine, Format("Volume %3d%%", l.shownVolume), 11, TextColour());
}

void DrawHeader(Listen& l) {
  const uint8_t colour = TextColour();
  for (int line = 2; line <= ScreenLines - 1; ++line) PutText(1, line, "", ScreenColumns, colour);
  DrawBar(l);
  // The full name on up to two lines; a longer one shows its end.
  const std::string name = EndOf(Cp437(l.shown.file), static_cast<size_t>(ValueWidth * NameLines));
  PutText(LabelColumn, FileLine, "File:", ValueColumn - LabelColumn, colour);
  for (int i = 0; i < NameLines; ++i) {
    const size_t from = static_cast<size_t>(i * ValueWidth);
    PutText(ValueColumn, FileLine + i, from < name.size() ? name.substr(from) : "", ValueWidth,
            colour);
  }
  if (!l.shown.archive.empty()) {
    PutText(LabelColumn, ArchiveLine, "Archive:", ValueColumn - LabelColumn, colour);
    PutText(ValueColumn, ArchiveLine, EndOf(Cp437(l.shown.archive), ValueWidth), ValueWidth,
            colour);
  }
  PutText(LabelColumn, TitleLine, "Title:", ValueColumn - LabelColumn, colour);
  PutText(ValueColumn, TitleLine, Printable(l.module.title), ValueWidth, colour);
  PutText(LabelColumn, FormatLine, "Format:", ValueColumn - LabelColumn, colour);
  const std::string channels = Format("%d channels", l.module.channels);
  const std::string format = Printable(l.module.format).substr(0, 40);
  PutText(ValueColumn, FormatLine, format + "   " + channels, 56, colour);
  DrawVolume(l);
  PutText(LabelColumn, TimeLine, "Time:", ValueColumn - LabelColumn, colour);
  for (int column = 1; column <= ScreenColumns; ++column) {
    PutCell(column, RuleLine, 0xC4, colour);  // "─"
  }
  // The channels' numbers under their meters, where one fits beside the one
  // before; the last channel's always.
  int free = 1;
  const int count = l.module.channels;
  const int lastColumn = count > 0 ? MeterColumns(count - 1, count).column : 0;
  for (int c = 0; c < count; ++c) {
    const MeterPlace place = MeterColumns(c, count);
    const std::string number = std::to_string(c + 1);
    const int end = place.column + static_cast<int>(number.size());
    if (c + 1 < count && (place.column < free || end >= lastColumn)) continue;
    PutText(place.column, ScreenLines - 1, number, static_cast<int>(number.size()), colour);
    free = place.column + static_cast<int>(number.size()) + 1;
  }
  DrawKeyLine();
  l.timeText.clear();
  l.shownLevels.assign(static_cast<size_t>(l.module.channels), -1);
}

// The elapsed time never passes the total; once the song has come round for
// the last time it is the total.
void DrawPlace(Listen& l, const HeardPoint& point) {
  int elapsed = point.timeMs;
  if (l.songFade) elapsed = l.module.totalMs;
  if (l.module.totalMs > 0) elapsed = std::min(elapsed, l.module.totalMs);
  const std::string text = MinutesSeconds(elapsed) + " / " + MinutesSeconds(l.module.totalMs) +
                           Format("   Position %3d/%-3d", point.position, l.module.positions) +
                           Format("   Pattern %3d", point.pattern) +
                           Format("   Row %3d/%-3d", point.row, point.rows);
  if (text == l.timeText) return;
  l.timeText = text;
  PutText(ValueColumn, TimeLine, text, ValueWidth, TextColour());
}

// Level meters from the bottom up, two steps a line: the bar in MeterColour,
// its top step in MeterTipColour.
void DrawMeters(Listen& l) {
  const int top = FirstMeterLine;
  const int bottom = LastMeterLine();
  const int lines = bottom - top + 1;
  if (lines < 1) return;
  const uint8_t a1 = static_cast<uint8_t>((TextColour() & 0xF0) | (MeterTipColour & 0x0F));
  const uint8_t a2 = static_cast<uint8_t>((a1 & 0x0F) | ((MeterColour << 4) & 0xF0));
  for (int c = 0; c < l.module.channels; ++c) {
    const int level = ChannelLevel(c);
    int& shown = l.shownLevels[static_cast<size_t>(c)];
    if (level == shown) continue;
    shown = level;
    const int steps = (level * 2 * lines + 62) / 63;
    const MeterPlace place = MeterColumns(c, l.module.channels);
    for (int i = 0; i < lines; ++i) {
      const int u = steps - 2 * i;
      uint8_t ch = ' ';
      uint8_t attribute = a1;
      if (u == 1) {
        ch = 0xDC;  // "▄"
      } else if (u == 2) {
        ch = 0xDF;  // "▀"
        attribute = a2;
      } else if (u >= 3) {
        attribute = a2;
      }
      for (int x = 0; x < place.width; ++x) PutCell(place.column + x, bottom - i, ch, attribute);
    }
  }
}

void ApplyVolume(const Listen& l) {
  if (!l.fading || l.fadeMicros <= 0) {
    PlayerVolume(ListenVolume);
    return;
  }
  const Micros gone = std::min(Now() - l.fadeStart, l.fadeMicros);
  PlayerVolume(static_cast<int>(ListenVolume * (l.fadeMicros - gone) / l.fadeMicros));
}

void BeginFade(Listen& l, bool songFade) {
  l.fading = true;
  l.songFade = songFade;
  l.fadeStart = Now();
  // The fade of the settings: as long as the editor's from the full volume.
  l.fadeMicros = static_cast<Micros>(Config.fadeOutSpeed) * FadeStepMs * 1000 * 254;
  if (l.fadeMicros <= 0) l.stop = true;
  DrawBar(l);
}

void HandleKey(Listen& l, KeyCode key) {
  switch (key) {
    case 'q':
    case 'Q':
    case KeyCtrlC:
      l.end = PlayerEnd::Quit;
      l.stop = true;
      return;
    case KeyEsc:
      // The second Esc ends at once; one during the song's own fade lets it
      // end the run.
      if (l.fading && l.end == PlayerEnd::Stopped) {
        l.stop = true;
      } else if (!l.fading) {
        BeginFade(l, false);
      }
      l.end = PlayerEnd::Stopped;
      return;
    case ' ':
      // The fade waits with the song.
      if (PlayingPaused()) {
        l.fadeStart += Now() - l.pausedAt;
      } else {
        l.pausedAt = Now();
      }
      PausePlaying(!PlayingPaused());
      DrawBar(l);
      return;
    case NextModuleKey:
      if (l.run.next) {
        l.end = PlayerEnd::Next;
        l.stop = true;
      }
      return;
    case PreviousModuleKey:
      if (l.run.previous) {
        l.end = PlayerEnd::Previous;
        l.stop = true;
      }
      return;
    case '+':
    case '=':
      ListenVolume = std::min(ListenVolume + ListenVolumeStep, 100);
      break;
    case '-':
      ListenVolume = std::max(ListenVolume - ListenVolumeStep, 0);
      break;
    default:
      return;  // read and ignored
  }
  l.shownVolume = ListenVolume;
  ApplyVolume(l);
  DrawVolume(l);
}

// The module file as the editor's reader takes it, made into the MOD the
// player plays the editor's modules as; empty with `why` set when the reader
// refuses it.
std::vector<uint8_t> EditorModuleBytes(const std::string& path, std::string& why) {
  FreeModuleList();
  int nextSlot = 1;
  auto entry = NewFileEntry();
  if (!entry) {
    why = "not enough memory";
    return {};
  }
  entry->hostName = path;
  AppendModuleEntry(nextSlot, std::move(entry));
  std::vector<uint8_t> bytes;
  if (!ReadModuleHeader(1, false)) {
    why = "cannot be read";
  } else if (why = ModuleFileProblem(path, ModuleSlot(1).instrumentCount); why.empty()) {
    TheModule.entrySlot = 1;
    TheModule.playOnly = true;
    std::vector<std::string> messages;
    ErrorMessageHandler = [&](const std::string& message) { messages.push_back(message); };
    const bool loaded = LoadModule(false);
    ErrorMessageHandler = nullptr;
    if (!loaded) {
      why = messages.empty() ? "cannot be loaded" : messages.back();
    } else if (TheModule.songLength == 0) {
      why = "not a module (its song has no positions)";
    } else {
      std::vector<uint8_t> image(ImageHeaderBytes + ImagePatternBytes * TheModule.patternCount);
      SamplePointerTable table{};
      FillModuleImage(image, table);
      bytes = BuildPlayerModule(image, table);
    }
    ResetModule();
  }
  FreeModuleList();
  return bytes;
}

// Starts the file: as libxmp reads it, else as the editor reads it. "" or why not.
std::string StartModuleFile(const std::string& path) {
  if (StartPlayingFile(path, 0)) return "";
  std::string why;
  const std::vector<uint8_t> bytes = EditorModuleBytes(path, why);
  if (!bytes.empty() && StartPlayingFileBytes(bytes, 0)) return "";
  return why.empty() ? "not a module (no format the player reads)" : why;
}

// When the loop must look again: the next tick heard (the meters and the
// place), at most once a frame; the fade's next step; never while paused but
// for a key.
Micros NextWake(const Listen& l, Micros passStart) {
  if (PlayingPaused()) return Never;
  Micros wake = std::max(NextTickHeardAt(), passStart + FrameMicros);
  if (l.fading) wake = std::min(wake, passStart + FadeWakeMicros);
  return wake;
}

}  // namespace

MeterPlace MeterColumns(int channel, int channels) {
  if (channels < 1) return {};
  const int cell = std::clamp(MeterArea / channels, 1, WidestMeter);
  const int first = 2 + (MeterArea - cell * channels) / 2;
  return {first + channel * cell, cell == 1 ? 1 : cell - 1};
}

PlayerOutcome PlayModuleFile(const std::string& path, const PlayerShown& shown,
                             const PlayerRun& run) {
  PlayerOutcome outcome;
  if (std::string problem = StartModuleFile(path); !problem.empty()) {
    outcome.problem = std::move(problem);
    return outcome;
  }
  Listen l;
  l.shown = shown;
  l.run = run;
  l.module = PlayingModule();
  l.module.channels = std::clamp(l.module.channels, 0, MaxPlayerChannels);
  l.shownVolume = ListenVolume;
  PlayerVolume(ListenVolume);
  SuspendBlanker();
  FollowTerminalHeight();
  DrawHeader(l);

  while (!l.stop) {
    const Micros passStart = Now();
    if (QuitRequested()) {
      l.end = PlayerEnd::Quit;
      break;
    }
    if (FollowTerminalHeight()) DrawHeader(l);
    const HeardPoint point = HeardSongPoint();
    if (point.ended) break;
    // The song came round for the last of its passes: it fades out from here.
    if (!l.songFade && run.loops > 0 && point.loops >= run.loops) {
      if (l.fading) {
        l.songFade = true;  // an Esc fade already runs: it goes on
      } else {
        BeginFade(l, true);
        l.end = PlayerEnd::SongEnded;
      }
    }
    DrawPlace(l, point);
    DrawMeters(l);
    if (PollKey()) HandleKey(l, ReadKey());
    if (l.fading && !PlayingPaused()) {
      ApplyVolume(l);
      if (Now() - l.fadeStart >= l.fadeMicros) l.stop = true;
    }
    if (!l.stop) WaitForKeyUntil(NextWake(l, passStart), TimerTickSlack);
  }

  StopPlaying();
  ResumeBlanker();
  outcome.end = l.end;
  return outcome;
}

void ResetModulePlayer() {
  ListenVolume = 100;
}

}  // namespace vext
