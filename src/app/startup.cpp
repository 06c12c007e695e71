#include "app/startup.h"

#include <unistd.h>

#include "audio/player.h"
#include "browser/file_list.h"
#include "browser/title_box.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "editor/play_displays.h"
#include "help/help_viewer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"

namespace vext {

std::string TrimDirectory(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string ResolveDirectory(const std::string& configured, const std::string& fallback) {
  // An empty text changes nothing and counts as success.
  if (configured.empty()) return CurrentDirectory();
  if (!ChangeDirectory(configured)) return fallback;
  std::string resolved = CurrentDirectory();
  ChangeDirectory(fallback);
  return resolved.empty() ? fallback : resolved;
}

std::string CheckWorkDirectory(const std::string& configured) {
  if (configured.empty()) return {};
  const std::string start = CurrentDirectory();
  const bool found = ChangeDirectory(configured);
  ChangeDirectory(start);
  if (!found) return "workDir not found: using the start folder";
  // The archive runs then work in a private folder elsewhere.
  if (::access(configured.c_str(), W_OK) != 0) return "workDir not writable: using a temp folder";
  return {};
}

void StartUp(const ScreenInfo& screen) {
  InitPlayer();
  LoadConfiguration();
  if (Config.ptOn == 0) TogglePT();
  KeyHelpLine = Config.keyHelpLine != 0;
  StartMode = screen.monochrome ? MonochromeTextMode : ColourTextMode;
  const uint8_t mode = StartMode == MonochromeTextMode ? 0 : Config.screenMode;
  // A display that takes its size from the screen has room for the tall one.
  const uint16_t lines =
      ChooseScreenLines(mode == 2 && screen.roomLines > 0 ? screen.roomLines : screen.lines, mode);
  ComputeGeometry(lines, KeyHelpLine);
  SetScreenLines(ScreenLines);
  SetWorkingColours(StartMode == MonochromeTextMode);
  InstallHelp();
  GridOffset = Config.rowNumbers != 0 ? 0 : 1;
  MixingRate(Config.mixingRate);
  // The sound system is started at once only for a device other than the
  // system default; the default needs no list until Tab or a play.
  ChooseOutputDevice(ChooseConfiguredDevice,
                     !Config.deviceName.empty() || Config.deviceLetter != 'a');
  InstallBlanker(ScreenLines, static_cast<uint16_t>(60 * Config.blankerMinutes),
                 Config.colours[ColourSlot::Blanker]);
  // The settings that change while the program runs are saved as they stand.
  RuntimeSettings.deviceLetter = [] {
    return static_cast<uint8_t>(DeviceList[static_cast<size_t>(DeviceIndex)].letter);
  };
  RuntimeSettings.deviceName = [] { return DeviceList[static_cast<size_t>(DeviceIndex)].hostName; };
  RuntimeSettings.ptOn = [] { return PTSetting(); };
  InitPlayDisplays();

  StartDirectory = CurrentDirectory();

  Config.workDir = TrimDirectory(Config.workDir);
  Config.sampleDir = TrimDirectory(Config.sampleDir);
  Config.moduleDir = TrimDirectory(Config.moduleDir);
  WorkDirectory = ResolveDirectory(Config.workDir, StartDirectory);
  WorkDirectoryNote = CheckWorkDirectory(Config.workDir);
  SampleDirectory = ResolveDirectory(Config.sampleDir, StartDirectory);
  if (!Config.moduleDir.empty() && !ChangeDirectory(Config.moduleDir)) {
    ChangeDirectory(StartDirectory);
  }
  DriveTable = {"/", "~"};
  InsertMode = true;
  HideCursor();
}

void ShutDown() {
  RemoveBlanker();
  StopPlaying();
  SaveConfiguration();
  ShutDownPlayer();
  SetTextAttribute(0x07);
  ClearScreen();
  UnderlineCursor();
  ChangeDirectory(StartDirectory);
  FreeModuleList();
  FreeSampleList();
}

void RunMainScreen(const std::string& cursorName) {
  RunFileList(cursorName);
}

}  // namespace vext
