// The settings file decoder and the header test.
#include <span>

#include "core/config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  const std::span<const uint8_t> file(data, size);
  HasConfigHeader(file);
  ConfigRecord record;
  DecodeConfiguration(file, record);
  EncodeConfiguration(record);
  fuzz::ResetState();
  return 0;
}
