#include "editor/play_screen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "audio/player.h"
#include "audio/song_times.h"
#include "core/blocks.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editor_screen.h"
#include "editor/play_displays.h"
#include "platform/console.h"
#include "platform/video.h"

namespace vext {

uint8_t MasterVolume = 255;
PlayEnd LastPlayEnd = PlayEnd::NotPlayed;

namespace {

constexpr uint16_t PlayHelpTopic = 33;
// The player's table of 31 far pointers took this much memory.
constexpr uint32_t PointerTableBytes = ImageInstruments * 4;
constexpr int PositionTextColumn = 74;
constexpr int PositionsPerOrderLine = 26;
constexpr uint8_t VolumeStep = 3;
constexpr uint8_t HighestVolumeBeforeStep = 252;
// The displays are drawn at most this often (60 times a second).
constexpr Micros FrameMicros = 1'000'000 / 60;
// The timer's ticks may run this late (one tick) when the loop wakes then
// anyway: the screen blanker waits while the music plays.
constexpr Micros TimerTickSlack = TickTime(1);

// One play: the channel volumes, the fade and what the displays last showed.
struct PlayLoop {
  bool wholeSong = false;
  int length = 0;
  bool displays = true;
  std::array<uint8_t, 4> volumes{};
  bool fading = false;
  bool stop = false;
  uint8_t savedVolume = 255;
  Micros fadeStart = 0;  // when Esc began the fade: its first step
  int fadeSteps = 0;     // steps taken since
  // Set when the display must be drawn in full at the next pass.
  bool redraw = true;
  int shownPosition = -1;
  int shownRow = -1;
  std::array<int, 4> shownLevels{-1, -1, -1, -1};
  int shownTrackPattern = -1;
  int shownTrackRow = -1;
  // The last pattern and row cursor seen before the cursor went back to row 0:
  // that row is the one sounding while the cursor stands at row 0.
  int cursorPattern = -1;
  int cursorRow = 0;
  std::string positionText;
  // How the play ends unless the song runs out first.
  PlayEnd end = PlayEnd::SongEnded;
  // The elapsed time: the time the position started at in the song, and the
  // clock's time when the play got there.
  SongTimes times;
  int timePosition = -1;
  Micros positionSince = 0;
  std::string timeText;
};

// The elapsed and the total time on the header line, written when it changed.
void DrawPlayTime(PlayLoop& loop, int position) {
  if (!loop.times.known) return;
  if (position != loop.timePosition) {
    loop.timePosition = position;
    loop.positionSince = Now();
  }
  const int elapsed = ElapsedMs(loop.times, position, (Now() - loop.positionSince) / 1000);
  const std::string text = MinutesSeconds(elapsed) + " / " + MinutesSeconds(loop.times.totalMs);
  if (text == loop.timeText) return;
  loop.timeText = text;
  SetTextAttribute(EditorColour);
  GoToXY(PlayTimeColumn, 1);
  WriteText(text);
}

void ClearPlayTime(const PlayLoop& loop) {
  if (loop.timeText.empty()) return;
  SetTextAttribute(EditorColour);
  GoToXY(PlayTimeColumn, 1);
  WriteText(std::string(loop.timeText.size(), ' '));
}

void FollowMasterVolume(PlayLoop& loop) {
  for (uint8_t& v : loop.volumes) {
    if (v != 0) v = MasterVolume;
  }
  PlayDisplay.channelVolumes = loop.volumes;
  SetChannelVolumes(loop.volumes);
}

// A change the user made with + or -. When the play ends the volume goes back
// to its value at the first Esc (or at the start): what + and - did before the
// fade stays, everything else is undone.
void ChangeMasterVolume(PlayLoop& loop, int change) {
  MasterVolume = static_cast<uint8_t>(MasterVolume + change);
  FollowMasterVolume(loop);
}

void WritePositionText(PlayLoop& loop, const std::string& text) {
  if (text == loop.positionText) return;
  loop.positionText = text;
  SetTextAttribute(EditorColour);
  GoToXY(PositionTextColumn, ListBoxLines + 8);
  WriteText(text);
}

// The display of the mode in use, the order-list mark and the position text,
// each drawn only when what it shows has changed.
void DrawDisplays(PlayLoop& loop, int position, int row) {
  const int pattern = PatternAtSongPosition(position + 1);  // the player counts from 0
  if (row > 0) {
    loop.cursorPattern = pattern;
    loop.cursorRow = row;
  }
  const bool moved = position != loop.shownPosition || row != loop.shownRow;
  switch (PlayDisplayMode) {
    case PatternViewMode:
      if (loop.redraw || moved) ShowPatternView(position + 1, row + 1);
      break;
    case LevelMetersMode: {
      std::array<int, 4> levels{};
      for (int c = 0; c < 4; ++c) levels[static_cast<size_t>(c)] = ChannelLevel(c);
      if (loop.redraw || levels != loop.shownLevels) DrawLevelMeters(levels);
      loop.shownLevels = levels;
      break;
    }
    case TrackViewMode: {
      // The row cursor names the next row to start; the row sounding is the
      // one before it, and at row 0 the row that started when it got there.
      int showPattern = pattern;
      int showRow = row;
      if (row == 0 && loop.cursorRow > 0) {
        showPattern = loop.cursorPattern;
        showRow = loop.cursorRow + 1;
      }
      if (loop.redraw || showPattern != loop.shownTrackPattern || showRow != loop.shownTrackRow) {
        ShowTrackView(showPattern, showRow);
      }
      loop.shownTrackPattern = showPattern;
      loop.shownTrackRow = showRow;
      break;
    }
    default:
      break;
  }
  loop.shownPosition = position;
  loop.shownRow = row;
  loop.redraw = false;
  MarkPlayPosition(position);
  DrawPlayTime(loop, position);
  WritePositionText(loop, FormatHex(static_cast<uint16_t>(pattern), 2) + ":" +
                              FormatHex(static_cast<uint16_t>(row), 2));
}

void SwitchDisplay(PlayLoop& loop, int step) {
  PlayDisplayMode =
      static_cast<uint8_t>((PlayDisplayMode + PlayDisplayModes + step) % PlayDisplayModes);
  SetTextAttribute(EditorColour);
  if (PlayDisplayMode == TrackViewMode) {
    DrawTrackViewFrame();
  } else {
    DrawEditorScreen(false);
  }
  ApplyChannelVolumes(loop.volumes);
  PlayDisplay.displayChanged = true;
  Editor.editPosition = DisplaySwitchedPosition;
  loop.redraw = true;
}

void HandleKey(PlayLoop& loop, KeyCode key, int position) {
  switch (key) {
    case KeyEsc:
      if (loop.fading) {
        loop.stop = true;
      } else {
        loop.savedVolume = MasterVolume;
        loop.fading = true;
        loop.fadeStart = Now();
        loop.fadeSteps = 0;
      }
      loop.end = PlayEnd::Stopped;
      return;
    case '1':
    case '2':
    case '3':
    case '4': {
      uint8_t& v = loop.volumes[static_cast<size_t>(key - '1')];
      v = static_cast<uint8_t>(v ^ MasterVolume);
      ApplyChannelVolumes(loop.volumes);
      PlayDisplay.channelKeyPressed = true;
      loop.redraw = true;
      return;
    }
    case '+':
      if (MasterVolume <= HighestVolumeBeforeStep) ChangeMasterVolume(loop, VolumeStep);
      return;
    case '-':
      if (MasterVolume > VolumeStep) ChangeMasterVolume(loop, -VolumeStep);
      return;
    case '!':
    case '@':
    case '#':
    case '$':
      if (loop.displays && PlayDisplayMode == TrackViewMode) {
        const size_t t = std::string_view("!@#$").find(static_cast<char>(key));
        TrackShown[t] = !TrackShown[t];
        DrawTrackMarks();
        loop.redraw = true;
      }
      return;
    case KeyCtrlP:
      TogglePT();
      DrawEditorPTIndicator();
      return;
    case KeyF1:
      if (loop.displays && RequestHelp(PlayHelpTopic)) loop.redraw = true;
      return;
    default:
      break;
  }
  // Moving about the song and changing the display belong to playing it whole.
  if (!loop.wholeSong) return;
  // A jump starts the elapsed time again from where the position starts.
  if (key == KeyPgUp || key == KeyPgDn || key == KeyHome || key == KeyEnd) loop.timePosition = -1;
  switch (key) {
    case KeyPgUp:
      if (position > 0) JumpToPosition(position - 1);
      break;
    case KeyPgDn:
      if (position < loop.length - 1) JumpToPosition(position + 1);
      break;
    case KeyHome:
      JumpToPosition(0);
      break;
    case KeyEnd:
      JumpToPosition(loop.length - 1);
      break;
    case KeyTab:
      if (loop.displays) SwitchDisplay(loop, 1);
      break;
    case KeyShiftTab:
      if (loop.displays) SwitchDisplay(loop, -1);
      break;
    default:
      break;  // other keys are read and ignored
  }
}

Micros FadeStepMicros() {
  return static_cast<Micros>(Config.fadeOutSpeed) * FadeStepMs * 1000;
}

// The fade's steps due by now: one every FadeStepMicros from the first Esc,
// the end when the volume is down to 1; speed 0 ends at once.
void Fade(PlayLoop& loop) {
  if (!loop.fading) return;
  if (Config.fadeOutSpeed == 0) {
    loop.stop = true;
    return;
  }
  const Micros now = Now();
  bool changed = false;
  while (loop.fadeStart + loop.fadeSteps * FadeStepMicros() <= now) {
    if (MasterVolume <= 1) {
      loop.stop = true;
      break;
    }
    --MasterVolume;
    ++loop.fadeSteps;
    changed = true;
  }
  if (changed) FollowMasterVolume(loop);
}

// When the loop must look again: when the next row is heard (the position,
// the row and the pattern and track views), each tick for the level meters,
// the next second of the elapsed time, the next fade step; all at most once a frame after
// `passStart`. The fade's end comes on time, a display a key changed at once. Keys wake it at once.
Micros NextWake(const PlayLoop& loop, Micros passStart) {
  if (loop.redraw && loop.displays) return passStart;  // a key changed what is shown
  Micros wake = NextRowHeardAt();
  if (loop.displays && PlayDisplayMode == LevelMetersMode) wake = std::min(wake, NextTickHeardAt());
  if (loop.displays && loop.times.known && loop.timePosition >= 0) {
    // The elapsed time turns to its next second.
    const int elapsed =
        ElapsedMs(loop.times, loop.timePosition, (passStart - loop.positionSince) / 1000);
    wake = std::min(wake, passStart + static_cast<Micros>(1000 - elapsed % 1000) * 1000);
  }
  Micros fadeEnd = Never;
  if (loop.fading && Config.fadeOutSpeed != 0) {
    wake = std::min(wake, loop.fadeStart + loop.fadeSteps * FadeStepMicros());
    fadeEnd =
        loop.fadeStart + (loop.fadeSteps + std::max<int>(MasterVolume, 1) - 1) * FadeStepMicros();
  }
  return std::min(std::max(wake, passStart + FrameMicros), fadeEnd);
}

}  // namespace

int PlayScreen(int position, bool wholeSong) {
  LastPlayEnd = PlayEnd::NotPlayed;
  const uint32_t imageBytes =
      static_cast<uint32_t>(ImageHeaderBytes + ImagePatternBytes * TheModule.patternCount);
  Block image;
  Block tableMemory;
  if (!AllocBlock(image, imageBytes) || !AllocBlock(tableMemory, PointerTableBytes)) {
    FreeBlock(image);
    FreeBlock(tableMemory);
    return position;
  }
  const std::span<uint8_t> imageBytesSpan(image.data(), imageBytes);
  SamplePointerTable table{};
  FillModuleImage(imageBytesSpan, table);

  PlayLoop loop;
  loop.wholeSong = wholeSong;
  loop.length = imageBytesSpan[ImageSongLengthOffset];
  loop.displays = Config.playScreenDisplays != 0;
  loop.volumes.fill(MasterVolume);
  if (loop.displays) loop.times = ScanSongTimes(imageBytesSpan, table);
  BeginPlayDisplays(position, loop.volumes);
  SuspendBlanker();
  // A DOS disk cache was told to write out its buffers here, so that it would
  // not hold up the machine while the music played. Linux writes back by
  // itself without stalling the player: there is nothing to commit.
  if (loop.displays && PlayDisplayMode == TrackViewMode) DrawTrackViewFrame();
  const bool started = StartPlaying(imageBytesSpan, table, position, 0);
  loop.stop = !started;
  SetChannelVolumes(loop.volumes);
  Editor.editPosition = DisplaySwitchedPosition;
  loop.savedVolume = MasterVolume;

  // Never waits for a key alone: draws, looks for one key, fades, then sleeps
  // until a key comes or something shown is due to change, while the player
  // plays on by itself.
  while (!loop.stop) {
    const Micros passStart = Now();
    const int pos = PlayPosition();
    const bool leaving = SongEnded() || pos >= loop.length || (!wholeSong && pos != position);
    // A position the play is leaving is never marked, so the last one marked
    // is the last one played.
    if (loop.displays && !leaving) DrawDisplays(loop, pos, PlayRow());
    if (PollKey()) {
      HandleKey(loop, ReadKey(), pos);
    } else if (leaving) {
      break;
    }
    Fade(loop);
    if (!loop.stop) WaitForKeyUntil(NextWake(loop, passStart), TimerTickSlack);
  }

  LastPlayEnd = started ? loop.end : PlayEnd::NotPlayed;
  MasterVolume = loop.savedVolume;
  StopPlaying();
  FreeBlock(image);
  FreeBlock(tableMemory);
  const int marked = PlayDisplay.markedPosition;
  Editor.editPosition = marked + 1;
  SetTextAttribute(EditorColour);
  PaintAttributes((marked % PositionsPerOrderLine) * 3 + 2,
                  ListBoxLines + 4 + marked / PositionsPerOrderLine, 2, EditorColour);
  GoToXY(PositionTextColumn, ListBoxLines + 8);
  WriteText("     ");
  ClearPlayTime(loop);
  ResumeBlanker();
  return marked;
}

void ResetPlayScreen() {
  MasterVolume = 255;
  LastPlayEnd = PlayEnd::NotPlayed;
}

}  // namespace vext
