/*
 * Draws the key-help line on the last screen line and remembers the text last drawn, so
 * RedrawKeyHints can draw it again after the screen is laid out anew. The text is stored before
 * the configuration is checked, so hints given while the line is off still appear on a later
 * redraw.
 */
#include "help/key_hints.h"

#include <cstdint>
#include <string>

#include "core/config.h"
#include "core/screen_setup.h"
#include "platform/video.h"

namespace vext {

namespace {
std::string lastHints;
}  // namespace

void ResetKeyHints() {
  lastHints.clear();
}

void RedrawKeyHints() {
  // A copy is passed, so the view DrawKeyHints receives does not point into the string it
  // overwrites.
  const std::string text = lastHints;
  DrawKeyHints(text);
}

void DrawKeyHints(std::string_view text) {
  lastHints = text;
  if (Config.keyHelpLine == 0) return;
  const uint8_t textColour = Config.colours[ColourSlot::HelpText];
  const uint8_t keyColour = Config.colours[ColourSlot::HelpHighlight];
  const int line = ScreenLines;
  int column = 1;
  // Cells past column 80 are dropped: the line never wraps onto itself.
  auto put = [&](uint8_t ch, uint8_t attribute) {
    if (column <= ScreenColumns) PutCell(column++, line, ch, attribute);
  };
  put(' ', textColour);
  bool keyName = false;
  for (const char ch : text) {
    // Example: "~F1 Help" draws "F1" in the highlight colour. The space ends the key name and is
    // itself drawn in the text colour, so " Help" is plain.
    if (ch == '~') {
      keyName = true;
      continue;
    }
    if (ch == ' ') keyName = false;
    put(static_cast<uint8_t>(ch), keyName ? keyColour : textColour);
  }
  while (column <= ScreenColumns) put(' ', textColour);
  // Later writes of the editor then use its own colour, not the last hint colour.
  SetTextAttribute(EditorColour);
}

}  // namespace vext
