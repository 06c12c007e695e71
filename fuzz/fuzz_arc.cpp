// The ARC directory reader on an archive of the current directory.
#include "fuzz_support.h"
#include "modfile/archive_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  fuzz::WriteInput("FUZZ.ARC", data, size);
  int nextSlot = 1;
  ReadArcDirectory(nextSlot, "FUZZ.ARC");
  fuzz::ReadMembersAndMakeArchivesOfThem(EntryKind::ArcMember, "FUZZ.ARC");
  fuzz::ResetState();
  return 0;
}
