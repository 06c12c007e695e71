// LoadSampleFile on a file of the SampleDirectory into instrument 1.
#include "core/screen_setup.h"
#include "editor/sample_editor.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  fuzz::WriteInput("FUZZ.SMP", data, size);
  SampleDirectory = fuzz::WorkPath();
  LoadSampleFile(1, "FUZZ.SMP");
  fuzz::ResetState();
  return 0;
}
