// The ZIP directory reader on an archive of the current directory.
#include "browser/archive_readers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  fuzz::WriteInput("FUZZ.ZIP", data, size);
  int nextSlot = 1;
  ReadZipDirectory(nextSlot, "FUZZ.ZIP");
  fuzz::ResetState();
  return 0;
}
