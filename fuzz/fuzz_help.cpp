// The help file: the index, the decoding of a block and its lines, and the
// viewer's LoadTopic on the input as the program's help file.
#include <vector>

#include "fuzz_support.h"
#include "help/help_file.h"
#include "help/help_format.h"
#include "help/help_viewer.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  fuzz::Prepare();
  const std::vector<uint8_t> file(data, data + size);

  // The whole input as one block.
  std::vector<uint8_t> block = file;
  if (DecodeHelpBlock(block) == HelpDecodeResult::Ok) {
    size_t position = 0;
    while (position < block.size()) {
      const size_t before = position;
      const std::string line = NextHelpLine(block, position);
      TopicHeaderNumber(line);
      if (position <= before) __builtin_trap();  // no progress: a hang
    }
  }

  // The input as the help file of the program.
  ParseHelpIndex(file);
  fuzz::WriteInput(std::string(HelpFileName), data, size);
  SetProgramDirectory(fuzz::WorkPath());
  LoadHelpIndex();
  if (!HelpUnavailable) {
    int loaded = 0;
    for (size_t topic = 0; topic < HelpIndex.size() && loaded < 8; ++topic) {
      if (HelpIndex[topic] == 0 && topic != 0) continue;
      LoadTopic(static_cast<uint16_t>(topic));
      ++loaded;
    }
  }
  SetProgramDirectory("");
  fuzz::ResetState();
  return 0;
}
