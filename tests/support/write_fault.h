// Makes one step of the program's safe file writes fail, as a full disk or a
// refused permission would, and checks the messages about the user's data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/screen_setup.h"
#include "platform/files.h"
#include "support/test_platform.h"

namespace vext::test {

// Fails `failing` with errno `error` and lets every other step run, until
// SetWriteFaultHook(nullptr) or the next TestPlatform clears it.
inline void FailWriteStep(WriteStep failing, int error) {
  SetWriteFaultHook([failing, error](WriteStep step) { return step == failing ? error : 0; });
}

// Fails only the first time `failing` comes: the file being saved fails, the
// rescue copy written after it does not.
inline void FailWriteStepOnce(WriteStep failing, int error) {
  auto failed = std::make_shared<bool>(false);
  SetWriteFaultHook([failing, error, failed](WriteStep step) {
    if (step != failing || *failed) return 0;
    *failed = true;
    return error;
  });
}

// `text` with every run of spaces made one space.
inline std::string OneSpace(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    if (ch != ' ' || out.empty() || out.back() != ' ') out += ch;
  }
  return out;
}

// When the program next waits: " ERROR: " and `text` stand on the bottom lines
// (a long message goes on over the lines above, broken where a space is); then
// Enter takes it away.
inline void ExpectDataMessage(TestPlatform& platform, const std::string& text) {
  platform.Then([&platform, text] {
    std::string shown;
    for (int line = ScreenLines - 2; line <= ScreenLines; ++line) shown += platform.Line(line);
    EXPECT_NE(OneSpace(shown).find(OneSpace(" ERROR: " + text)), std::string::npos) << shown;
  });
  platform.Keys({"Enter"});
}

// The files in a directory, by name.
inline std::vector<std::string> FilesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vext::test
