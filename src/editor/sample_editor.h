// The sample editor: instruments and sample files.
#pragma once

namespace vext {

// Runs the sample editor; true ends the work on the module (Esc), false hands
// over to the song position editor.
bool SampleEditor();

}  // namespace vext
