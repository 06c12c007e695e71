// The ZOO directory reader on an archive of the current directory.
#include "fuzz_support.h"
#include "modfile/archive_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  fuzz::WriteInput("FUZZ.ZOO", data, size);
  int nextSlot = 1;
  ReadZooDirectory(nextSlot, "FUZZ.ZOO");
  fuzz::ReadMembersAndMakeArchivesOfThem(EntryKind::ZooMember, "FUZZ.ZOO");
  fuzz::ResetState();
  return 0;
}
