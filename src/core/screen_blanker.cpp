#include "core/screen_blanker.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/video.h"

namespace vext {

namespace {

constexpr SlideMove L = SlideMove::Left;
constexpr SlideMove R = SlideMove::Right;
constexpr SlideMove U = SlideMove::Up;
constexpr SlideMove D = SlideMove::Down;

// The tallest block: a fifth of 50 lines.
constexpr int MaxBlockHeight = 10;
constexpr int LineBytes = ScreenColumns * 2;

struct BlankerState {
  bool installed = false;
  int tickHandler = 0;
  bool armedAtInstall = false;  // what ResumeBlanker goes back to
  bool armed = false;
  bool blanked = false;
  uint16_t idleTicks = 0;
  uint16_t timeout = 0;
  uint8_t fillColour = 0;
  int blockHeight = 5;
  int step = 2;
  // The empty block, in blocks from the top left of the grid.
  int emptyColumn = 0;
  int emptyLine = 0;
  size_t tablePosition = 0;
  // The move under way: the sliding block's top-left cell (from 0), its
  // movement per tick and the ticks left; none left means "choose".
  int blockX = 0;
  int blockY = 0;
  int dx = 0;
  int dy = 0;
  int stepsLeft = 0;
};

BlankerState blanker;

// The bytes of the copy; offsets outside it go to a scratch byte.
uint8_t copyScratch = 0;

bool InCopy(int offset) {
  return offset >= 0 && offset < BlankerCopyBytes;
}

uint8_t CopyByte(int offset) {
  if (!InCopy(offset)) return copyScratch;
  return VideoByte(static_cast<size_t>(SecondPageOffset) + static_cast<size_t>(offset));
}

void SetCopyByte(int offset, uint8_t value) {
  if (!InCopy(offset)) {
    copyScratch = value;
    return;
  }
  SetVideoByte(static_cast<size_t>(SecondPageOffset) + static_cast<size_t>(offset), value);
}

int CopyOffset(int x, int y) {
  return y * LineBytes + x * 2;
}

void PutFill(int x, int y) {
  SetCopyByte(CopyOffset(x, y), BlankerFillChar);
  SetCopyByte(CopyOffset(x, y) + 1, blanker.fillColour);
}

void ShowCopy(bool shown) {
  ShowPage(shown ? SecondPageOffset : 0);
}

void Blank() {
  blanker.blanked = true;
  ShowCopy(true);
  blanker.emptyColumn = 0;
  blanker.emptyLine = 0;
  blanker.stepsLeft = 0;
  blanker.tablePosition = 0;
  CopyPage(0, SecondPageOffset);
}

// Takes the next move: the neighbour of the empty block on the side the empty
// block travels to starts sliding towards it.
void ChooseMove() {
  const SlideMove move = SlideTable[blanker.tablePosition];
  blanker.tablePosition = (blanker.tablePosition + 1) % SlideTable.size();
  int column = blanker.emptyColumn;
  int line = blanker.emptyLine;
  blanker.dx = 0;
  blanker.dy = 0;
  switch (move) {
    case SlideMove::Left:
      --column;
      blanker.dx = blanker.step;
      break;
    case SlideMove::Right:
      ++column;
      blanker.dx = -blanker.step;
      break;
    case SlideMove::Up:
      --line;
      blanker.dy = 1;
      break;
    case SlideMove::Down:
      ++line;
      blanker.dy = -1;
      break;
  }
  blanker.blockX = column * BlankerBlockWidth;
  blanker.blockY = line * blanker.blockHeight;
  blanker.stepsLeft = blanker.dx != 0 ? BlankerBlockWidth / blanker.step : blanker.blockHeight;
  // The block that slides in becomes the one left behind by the empty block.
  blanker.emptyColumn = column;
  blanker.emptyLine = line;
}

// Moves the sliding block one step and fills what it leaves behind.
void SlideStep() {
  const int width = BlankerBlockWidth;
  const int height = blanker.blockHeight;
  std::array<uint8_t, BlankerBlockWidth * 2 * MaxBlockHeight> block{};
  for (int y = 0; y < height; ++y) {
    for (int b = 0; b < width * 2; ++b) {
      block.at(static_cast<size_t>(y * width * 2 + b)) =
          CopyByte(CopyOffset(blanker.blockX, blanker.blockY + y) + b);
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int nx = x - blanker.dx;
      const int ny = y - blanker.dy;
      // Cells of the old place that the moved block no longer covers.
      if (nx < 0 || nx >= width || ny < 0 || ny >= height) {
        PutFill(blanker.blockX + x, blanker.blockY + y);
      }
    }
  }
  blanker.blockX += blanker.dx;
  blanker.blockY += blanker.dy;
  for (int y = 0; y < height; ++y) {
    for (int b = 0; b < width * 2; ++b) {
      SetCopyByte(CopyOffset(blanker.blockX, blanker.blockY + y) + b,
                  block.at(static_cast<size_t>(y * width * 2 + b)));
    }
  }
  --blanker.stepsLeft;
}

void AnimationStep() {
  if (blanker.stepsLeft == 0) {
    ChooseMove();
  } else {
    SlideStep();
  }
}

void OnTick() {
  if (!blanker.armed) return;
  ++blanker.idleTicks;
  if (blanker.blanked) {
    AnimationStep();
  } else if (blanker.idleTicks == blanker.timeout) {
    Blank();
  }
}

bool OnKey(KeyCode) {
  blanker.idleTicks = 0;
  if (!blanker.blanked) return false;
  blanker.blanked = false;
  ShowCopy(false);
  return true;
}

}  // namespace

// D R D D L U R R D D R U R R U L L U U L D R R R R U L D D L U U R D R R U L D
// D L D R D R U U L D L D L U L U L D D L U L D R U R U L U R U L L
const std::array<SlideMove, 72> SlideTable = {D, R, D, D, L, U, R, R, D, D, R, U, R, R, U, L, L, U,
                                              U, L, D, R, R, R, R, U, L, D, D, L, U, U, R, D, R, R,
                                              U, L, D, D, L, D, R, D, R, U, U, L, D, L, D, L, U, L,
                                              U, L, D, D, L, U, L, D, R, U, R, U, L, U, R, U, L, L};

int BlankerBlockHeight(int screenLines) {
  return (screenLines + BlankerBlockLines - 1) / BlankerBlockLines;
}

int BlankerStep(int screenLines) {
  return screenLines <= 30 ? 2 : 1;
}

uint16_t BlankerTimeoutTicks(uint16_t seconds) {
  // Beyond 3603 seconds the count would not fit; longer asks get the longest.
  const uint32_t counted = std::min<uint32_t>(seconds, MaxBlankerSeconds);
  return static_cast<uint16_t>(counted * 291 / 16);
}

void SetBlankerLines(int screenLines) {
  // A blanked screen keeps its blocks until it comes back.
  if (blanker.blanked) return;
  const int lines = std::clamp(screenLines, 24, MaxScreenLines);
  blanker.blockHeight = BlankerBlockHeight(lines);
  blanker.step = BlankerStep(lines);
}

void InstallBlanker(int screenLines, uint16_t timeoutSeconds, uint8_t colour) {
  RemoveBlanker();
  blanker = BlankerState{};
  blanker.installed = true;
  blanker.armedAtInstall = timeoutSeconds != 0;
  blanker.armed = blanker.armedAtInstall;
  blanker.timeout = BlankerTimeoutTicks(timeoutSeconds);
  blanker.fillColour = colour;
  SetBlankerLines(screenLines);
  blanker.tickHandler = AddTickHandler(OnTick);
  SetKeyHook(OnKey);
}

void RemoveBlanker() {
  if (!blanker.installed) return;
  RemoveTickHandler(blanker.tickHandler);
  SetKeyHook(nullptr);
  if (blanker.blanked) ShowCopy(false);
  blanker.installed = false;
  blanker.blanked = false;
  blanker.armed = false;
}

void SuspendBlanker() {
  blanker.armed = false;
}

void ResumeBlanker() {
  blanker.armed = blanker.armedAtInstall;
}

bool ScreenBlanked() {
  return blanker.blanked;
}

void ResetBlanker() {
  blanker = BlankerState{};
}

}  // namespace vext
