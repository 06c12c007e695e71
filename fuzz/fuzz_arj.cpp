// The ARJ directory reader on an archive of the current directory. The reader
// walks only an archive whose file name is the one stored in its main header,
// so the input is written under that name when it is a plain file name.
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "modfile/archive_readers.h"

namespace {

// The name stored in the input's main header (after its fixed part, up to a
// zero byte), or "FUZZ.ARJ" when there is none fit for a file name.
std::string StoredName(const uint8_t* data, size_t size) {
  constexpr size_t Longest = 64;
  if (size < 5) return "FUZZ.ARJ";
  std::string name;
  for (size_t at = 4 + size_t{data[4]}; at < size && data[at] != 0; ++at) {
    name += static_cast<char>(data[at]);
    if (name.size() > Longest) return "FUZZ.ARJ";
  }
  if (name.find('/') != std::string::npos || !vext::OpenableMemberName(name)) return "FUZZ.ARJ";
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  const std::string name = StoredName(data, size);
  fuzz::WriteInput(name, data, size);
  int nextSlot = 1;
  ReadArjDirectory(nextSlot, name);
  fuzz::ReadMembersAndMakeArchivesOfThem(EntryKind::ArjMember, name);
  ::unlink(name.c_str());
  fuzz::ResetState();
  return 0;
}
