// The name of the library that shows the screen, for the title screen's
// credits: "ncursesw" unless a display says otherwise.
#pragma once

namespace vext {

void SetScreenLibrary(const char* name);
const char* ScreenLibrary();

}  // namespace vext
