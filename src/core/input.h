// The keyboard and screen side of the text library: reading key codes, the
// cursor shapes, the one-line input field, the error message on the bottom line
// and painting attributes over text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/keycodes.h"

namespace vext {

// Shared by every input field: true from start-up, toggled by Insert.
extern bool InsertMode;
// The help topic F1 shows inside an input field; each screen sets it first.
extern uint16_t HelpTopic;
// Shows a help topic; installed by the help viewer. Unset, F1 does nothing.
extern std::function<void(uint16_t topic)> ShowHelpHandler;

// Shows `topic` through ShowHelpHandler. False, having done nothing, when no
// handler is installed.
bool RequestHelp(uint16_t topic);

// Waits for a key and returns its code.
KeyCode ReadKeyCode();

void HideCursor();
void UnderlineCursor();
void BlockCursor();

// Edits `text` in a field of `width` characters at (column, line). True when
// left with Esc (the text is back as it was passed in), false with Enter (the
// text is cleaned, trailing spaces removed). `restoreColour` is the attribute
// the field is redrawn in when it is left.
bool InputLine(uint8_t restoreColour, int column, int line, int width, std::string& text);

// " ERROR: " and the message on the bottom line for one second, then a beep or
// half a second's pause; or, while ErrorMessageHandler is set, only handed to it.
void ShowError(const std::string& message);

// When set, ShowError passes its message here instead of showing it: work
// without a screen (rendering from the command line) reports the messages the
// screens would show, in the same words.
extern std::function<void(const std::string& message)> ErrorMessageHandler;

// ShowError's message on the screen, whether ErrorMessageHandler is set or not:
// for a handler that keeps the messages and still shows them.
void ShowErrorOnScreen(const std::string& message);

// A message about the user's data (a failed save or store, a kept or rescue
// copy): " ERROR: " and the message on the bottom line, continued on the lines
// above when it is longer than one line, until a key is pressed (the key is
// taken and returned); then the lines are as they were.
KeyCode ShowDataMessage(const std::string& message);

// Sets the attribute of `count` cells from (column, line) on that line; a cell
// holding a single vertical line (B3h) keeps its foreground.
void PaintAttributes(int column, int line, int count, uint8_t attribute);

// InsertMode on, HelpTopic 0, no help handler, no error message handler.
void ResetInput();

}  // namespace vext
