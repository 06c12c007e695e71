// The program's main body: start-up, the main screen, shutdown.
#pragma once

#include <cstdint>
#include <string>

namespace vext {

// What start-up needs to know of the display it runs on.
struct ScreenInfo {
  int lines = 25;
  bool monochrome = false;
  // On a display that takes its size from the screen (the window): the lines
  // of the tall screen (screenMode 2); 0 for a terminal.
  int roomLines = 0;
};

// Removes trailing spaces, then a trailing "/" unless the text is the root "/".
std::string TrimDirectory(std::string text);

// Makes `configured` current and returns the directory it names; `fallback`
// when it is empty-handed. Changes back to `fallback` afterwards.
std::string ResolveDirectory(const std::string& configured, const std::string& fallback);

// What is wrong with the workDir setting `configured` (relative to the current
// directory): empty when it is empty or names a directory the user may write.
std::string CheckWorkDirectory(const std::string& configured);

// Start-up: everything up to the main screen. Returns with the module
// directory current.
void StartUp(const ScreenInfo& screen);
// Shutdown: saves the settings, clears the screen, returns to the start directory.
void ShutDown();
// The main screen (the file list) until Esc, its cursor on the module file
// `cursorName` of the current directory when one is given.
void RunMainScreen(const std::string& cursorName = {});

}  // namespace vext
