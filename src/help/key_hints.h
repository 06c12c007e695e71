// The key-help line: the bottom screen line under the editors, naming the keys
// that do something there.
#pragma once

#include <string_view>

namespace vext {

// Draws `text` on the last screen line when the configuration's key-help line
// is on (else nothing): a leading space, then the text in the help text colour
// (colour table entry 1); a "~" is not shown and marks the characters after it,
// up to the next space, as a key name in the help highlight colour (entry 4).
// The rest of the line is cleared; the text attribute ends as EditorColour.
// Example: "~F1 Help  ~F9 Load Sample".
void DrawKeyHints(std::string_view text);

// The last key hints drawn, again (after the screen was laid out anew).
void RedrawKeyHints();
// Forgets the last key hints.
void ResetKeyHints();

}  // namespace vext
