// The ZIP directory reader on an archive of the current directory.
#include "fuzz_support.h"
#include "modfile/archive_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  fuzz::WriteInput("FUZZ.ZIP", data, size);
  int nextSlot = 1;
  ReadZipDirectory(nextSlot, "FUZZ.ZIP");
  fuzz::ReadMembersAndMakeArchivesOfThem(EntryKind::ZipMember, "FUZZ.ZIP");
  fuzz::ResetState();
  return 0;
}
