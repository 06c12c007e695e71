// The screen blanker: after some minutes without a key it shows a copy of the
// screen 8 KiB above the screen start and slides its blocks about like a
// sliding-block puzzle; the next key brings the screen back and goes no further.
//
// It lives in a timer tick handler and the key hook of the console, installed
// by the start-up for the whole run of the file list. The copy is a grid of 8
// columns of blocks 10 cells wide and 5 lines of blocks BlockHeight lines high;
// one block is empty, and each move slides a neighbour into it, a few cells or
// a line per tick, along SlideTable. The screen routines keep drawing page 0,
// which the copy never touches.
#pragma once

#include <array>
#include <cstdint>

namespace vext {

// One move of the empty block, named after the way the empty block travels:
// Left means the block to its left slides right into it.
enum class SlideMove : uint8_t { Left = 2, Right = 4, Up = 6, Down = 8 };

// 72 moves that start at the top-left block, stay inside the 8 x 5 grid and
// bring the empty block back to the top left; then the table starts again.
extern const std::array<SlideMove, 72> SlideTable;

inline constexpr int BlankerBlockColumns = 8;
inline constexpr int BlankerBlockLines = 5;
inline constexpr int BlankerBlockWidth = 10;  // cells
inline constexpr int BlankerCopyBytes = 8192;
// The fill cell's character: a full block.
inline constexpr uint8_t BlankerFillChar = 0xDB;

// Block height in lines: a fifth of the screen, rounded up (43 lines give 9,
// so the last block line reaches below the screen, still inside the copy).
int BlankerBlockHeight(int screenLines);
// Cells a block moves sideways per tick: 2 on screens of up to 30 lines, else 1.
int BlankerStep(int screenLines);
// The longest timeout whose tick count fits 16 bits (a little over an hour).
inline constexpr uint16_t MaxBlankerSeconds = 3603;
// Ticks without a key before the screen blanks: seconds x 291 / 16 (18.1875
// ticks a second); longer times than MaxBlankerSeconds count as that.
uint16_t BlankerTimeoutTicks(uint16_t seconds);

// Installs the tick handler and the key hook. `timeoutSeconds` 0 leaves the
// blanker off for good; otherwise it is armed and counts idle ticks from 0.
// `colour` is the attribute of the fill cell.
void InstallBlanker(int screenLines, uint16_t timeoutSeconds, uint8_t colour);
// The blocks for a screen of `screenLines` lines, from the next blanking on.
void SetBlankerLines(int screenLines);
// Removes the tick handler and the key hook; a blanked screen comes back.
void RemoveBlanker();
// Stops counting and blanking (while a module plays); the count is kept.
void SuspendBlanker();
// Counts again, if InstallBlanker armed the blanker.
void ResumeBlanker();

// True while the copy is shown.
bool ScreenBlanked();

// Forgets everything; the console's own reset drops the handler and the hook.
void ResetBlanker();

}  // namespace vext
