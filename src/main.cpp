// vext: a full-screen editor and player for four-channel MOD modules.
#include <cstdio>
#include <string>

#include "core/startup.h"
#include "platform/terminal.h"

int main() {
  std::string error;
  if (!vext::OpenTerminal(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const vext::TerminalInfo terminal = vext::Terminal();
  vext::StartUp({terminal.lines, terminal.monochrome});
  vext::RunMainScreen();
  vext::ShutDown();
  vext::CloseTerminal();
  return 0;
}
