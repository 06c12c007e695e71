// The LZH directory reader on an archive of the current directory.
#include "fuzz_support.h"
#include "modfile/archive_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  fuzz::WriteInput("FUZZ.LZH", data, size);
  int nextSlot = 1;
  ReadLzhDirectory(nextSlot, "FUZZ.LZH");
  fuzz::ReadMembersAndMakeArchivesOfThem(EntryKind::LzhMember, "FUZZ.LZH");
  fuzz::ResetState();
  return 0;
}
