// vext: a full-screen editor and player for four-channel MOD modules.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "audio/player.h"
#include "browser/play_list.h"
#include "core/config.h"
#include "editor/editing_flow.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const vext::CommandLine command = vext::ParseCommandLine(args);
  const std::string program =
      argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("vext");
  const int code = vext::RunCommand(command, program, std::cout, std::cerr,
                                    ::isatty(STDERR_FILENO) ? &std::cerr : nullptr);
  if (code != vext::OpenTheScreen) return code;
  // The directory is taken from where the program was started, before start-up
  // changes to the module directory of the settings.
  std::error_code ec;
  const std::string startedIn = std::filesystem::current_path(ec).string();
  vext::StartPlace start;
  if (!command.directory.empty()) {
    start = vext::StartPlaceOf(command.directory);
    start.directory = std::filesystem::absolute(start.directory, ec).string();
  }

  // --device names a device that is there, or the run stops before the screen
  // opens, naming the devices there are.
  if (!command.device.empty()) {
    if (const std::string wrong = vext::ChooseNamedDevice(command.device); !wrong.empty()) {
      std::fprintf(stderr, "%s: --device: %s\n", program.c_str(), wrong.c_str());
      return vext::UsageExitCode;
    }
  }

  // The display: the terminal, or with --window a window of its own.
  std::string error;
  if (!(command.window ? vext::OpenWindow(error) : vext::OpenTerminal(error))) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const vext::TerminalInfo terminal = vext::Terminal();
  vext::StartUp(command.window ? vext::ScreenInfo{vext::WindowLines, vext::WindowMonochrome(),
                                                  vext::WindowMaxLines}
                               : vext::ScreenInfo{terminal.lines, terminal.monochrome});
  vext::PlayList playList;
  if (command.action == vext::CommandAction::Play) {
    // The player ends on Ctrl+C, also sent as a signal (the window's
    // signals request the quit already).
    if (!command.window) vext::QuitOnInterrupt();
    vext::StereoSeparation(vext::SeparationOf(command));
    if (command.rate != 0) vext::MixingRate(command.rate);
    if (!command.device.empty()) {
      // This run only: the settings keep the device they hold.
      vext::ChooseNamedDevice(command.device);
      vext::RuntimeSettings.deviceLetter = nullptr;
      vext::RuntimeSettings.deviceName = nullptr;
    }
    playList = vext::BuildPlayList(command.playNames, startedIn);
    if (command.shuffle) vext::ShufflePlayList(playList, std::random_device{}());
    vext::RunPlayList(playList, vext::LoopsOf(command));
  } else {
    if (!start.directory.empty()) vext::ChangeDirectory(start.directory);
    vext::RunMainScreen(start.cursorName);
  }
  vext::ShutDown();
  if (command.window) {
    vext::CloseWindow();
  } else {
    vext::CloseTerminal();
  }
  // Standard error shows again once the screen is gone.
  if (const std::string gone = vext::TakeDeviceNote(); !gone.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), gone.c_str());
  }
  for (const std::string& skipped : playList.skipped) {
    std::fprintf(stderr, "%s: skipped %s\n", program.c_str(), skipped.c_str());
  }
  int exitCode = playList.skipped.empty() ? 0 : 1;
  if (command.window && vext::WindowDisplayLost()) {
    std::fprintf(stderr, "%s: the display was lost; the program ended as on SIGHUP\n",
                 program.c_str());
    exitCode = 1;
  }
  // Told to end while a changed module could be written nowhere: the one
  // place left to say so.
  for (const std::string& lost : vext::EditingFlow.lostEdits) {
    std::fprintf(stderr, "%s: the changes to %s could not be saved\n", program.c_str(),
                 lost.c_str());
    exitCode = 1;
  }
  return exitCode;
}
