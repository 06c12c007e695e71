// The command-line player's screen: one module file of any format libxmp
// reads, played as it is, with what a listener wants to see (the place in the
// play list, the file's full name and archive, title, format, channels, the
// elapsed and total time, position, pattern and row, a level meter per
// channel) and the player's own keys:
//   Space     pause and resume
//   < >       previous or next module (while there is one that way)
//   + -       volume
//   Esc       fade out and end the run (the second Esc ends it at once)
//   q Ctrl+C  end the run at once
// The song ends where it comes round for the last of its passes, after the
// fade-out of the settings; the time shown never passes the total.
#pragma once

#include <string>

#include "platform/keycodes.h"

namespace vext {

// What the screen shows of the module besides what libxmp tells.
struct PlayerShown {
  int number = 1;       // the module's place in the play list, from 1
  int count = 1;        // the play list's modules
  std::string file;     // the file's full name, as named or found (host bytes)
  std::string archive;  // the archive it came from, empty for a file
};

struct PlayerRun {
  int loops = 1;          // passes of each song; 0: until the next module key
  bool next = false;      // the next module key acts
  bool previous = false;  // the previous module key acts
};

enum class PlayerEnd {
  NotPlayed,  // neither libxmp nor the editor's reader takes the file: `problem` says why
  SongEnded,  // its passes played (and faded)
  Next,
  Previous,
  Stopped,  // Esc: faded out, or ended at the second Esc; the run ends
  Quit,     // q, Ctrl+C, or the program was told to end: the run ends
};

struct PlayerOutcome {
  PlayerEnd end = PlayerEnd::NotPlayed;
  std::string problem;
};

// The keys that end the play to go to the next or the previous module; they
// act only while there is a module that way.
inline constexpr KeyCode NextModuleKey = '>';
inline constexpr KeyCode PreviousModuleKey = '<';

// The volume steps of + and -, in percent.
inline constexpr int ListenVolumeStep = 5;
// The volume, 0..100 percent, kept from one module to the next.
extern int ListenVolume;

// Plays the module file at `path` (libxmp reads it, or the editor's reader
// does and it plays as the editor plays it) on a screen of its own until it
// ends or a key ends it. The screen is drawn whole; the blanker waits.
PlayerOutcome PlayModuleFile(const std::string& path, const PlayerShown& shown,
                             const PlayerRun& run);

// The key line of the screen, with "~" before each key name.
inline constexpr const char* PlayerKeyHints =
    "~Space Pause  ~< ~> Previous/next  ~+ ~- Volume  ~Esc Fade out  ~q Quit";

// The first screen line of the level meters' area and the columns a meter of
// `channel` (0-based) takes among `channels`, for the screen and its tests.
struct MeterPlace {
  int column = 0;  // the first column
  int width = 0;
};
MeterPlace MeterColumns(int channel, int channels);

void ResetModulePlayer();

}  // namespace vext
