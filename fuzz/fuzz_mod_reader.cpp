// The module reader through LoadModule, as when a module is opened to be
// played: the first byte picks 15 or 31 instruments, the rest is the file.
#include <memory>

#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "fuzz_support.h"
#include "modfile/mod_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  if (size == 0) return 0;
  fuzz::Prepare();
  const uint16_t instruments = (data[0] & 1) != 0 ? 15 : 31;
  fuzz::WriteInput("FUZZ.MOD", data + 1, size - 1);
  ComputeGeometry(25, true);
  auto entry = std::make_unique<FileEntry>();
  entry->hostName = "FUZZ.MOD";
  entry->fileName.assign(ShownFileName(entry->hostName));
  entry->instrumentCount = instruments;
  entry->kind = EntryKind::Module;
  ModuleList.push_back(std::move(entry));
  TheModule.entrySlot = 1;
  TheModule.playOnly = true;
  LoadModule(false);
  fuzz::ResetState();
  return 0;
}
