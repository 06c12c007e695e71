// Draws every code page 437 character through the real terminal layer, then
// shows the code of each key it receives on line 20 until Esc. The end-to-end
// tests read both back from tmux.
#include <cstdio>
#include <string>

#include "core/text.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "platform/video.h"

int main() {
  std::string error;
  if (!vext::OpenTerminal(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vext::SetScreenLines(25);
  vext::SetTextAttribute(0x07);
  vext::ClearScreen();
  for (int ch = 0; ch < 256; ++ch) {
    vext::PutCell(1 + ch % 16, 2 + ch / 16, static_cast<uint8_t>(ch), 0x07);
  }
  vext::GoToXY(1, 1);
  vext::WriteText("READY");
  int count = 0;
  while (true) {
    const vext::KeyCode key = vext::ReadKey();
    if (key == vext::KeyEsc) break;
    ++count;
    vext::GoToXY(1, 20);
    vext::WriteText("KEY " + vext::FormatHex(key, 4) + " #" + std::to_string(count) + "   ");
  }
  vext::CloseTerminal();
  return 0;
}
