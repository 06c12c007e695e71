// The play screen: plays the module in memory while the editor screen stays
// up, shows the display of the chosen mode, and takes the player's keys until
// the music ends or the user stops it.
//
// Keys while playing (the navigation and display keys only when the whole
// song plays):
//   Esc            fade out (the second Esc stops at once)
//   1 2 3 4        mute or unmute a channel
//   + -            master volume up or down by 3
//   ! @ # $        show or hide a track in the track view
//   Ctrl+P         PT setting on or off
//   F1             help
//   PgUp PgDn      previous or next position
//   Home End       first or last position
//   Tab Shift+Tab  next or previous display
//
// The header line shows the elapsed and the total time of the song
// ("mm:ss / mm:ss") between the file name and the song title.
#pragma once

#include <cstdint>
#include <span>

#include "audio/player_image.h"
#include "platform/keycodes.h"

namespace vext {

// The playback volume 0..255: 255 at start-up, kept while the program runs.
extern uint8_t MasterVolume;

// The fade's pace: a step every fadeOutSpeed times this, so the default fade
// (speed 4, 254 steps) lasts about five seconds.
inline constexpr int FadeStepMs = 5;

// Plays from song position `position` (0-based): without `wholeSong` until the
// player leaves that position, with it to the song's end. Returns the last
// position marked in the order list (the start position when the displays are
// off or nothing could be played) and leaves EditPosition one after it.
int PlayScreen(int position, bool wholeSong);

// What ended the last PlayScreen.
enum class PlayEnd : uint8_t {
  NotPlayed,  // no memory, or the player refused the module
  SongEnded,  // the song (or the position) played to its end
  Stopped,    // Esc: faded out, or stopped at the second Esc
};
extern PlayEnd LastPlayEnd;

// Where the time ("mm:ss / mm:ss") stands on the header line.
inline constexpr int PlayTimeColumn = 22;

// MasterVolume back to 255, LastPlayEnd NotPlayed.
void ResetPlayScreen();

}  // namespace vext
