// ReadModuleHeader on a file of the current directory.
#include <memory>

#include "core/file_lists.h"
#include "fuzz_support.h"
#include "modfile/search.h"

// Puts an entry naming the written file into ModuleList before ReadModuleHeader is called with 1.
// Prepare has already made the file's directory current, so the bare name reaches it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  fuzz::WriteInput("FUZZ.MOD", data, size);
  auto entry = std::make_unique<FileEntry>();
  entry->hostName = "FUZZ.MOD";
  ModuleList.push_back(std::move(entry));
  ReadModuleHeader(1, false);
  fuzz::ResetState();
  return 0;
}
