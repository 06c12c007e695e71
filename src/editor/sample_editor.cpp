#include "editor/sample_editor.h"

namespace vext {

// The instrument and sample-file editing is not built yet: hand over to the
// song position editor at once.
bool SampleEditor() {
  return false;
}

}  // namespace vext
