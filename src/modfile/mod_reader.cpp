#include "modfile/mod_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <string>

#include "core/blocks.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/video.h"

namespace vext {
namespace {

constexpr size_t TitleBytes = 20;
constexpr int TitleColumn = 53;
constexpr int TitleWidth = 19;
constexpr int CountColumn = 76;
constexpr int CountWidth = 2;
constexpr uint8_t OrderEntryMask = 0x3F;

// The module file, read front to back. A read that comes up short (the file
// ends early, or the host reports an error) fills the rest of its buffer with
// zeros and is remembered for the end test; the reads after it go on.
class ModuleInput {
 public:
  explicit ModuleInput(const std::string& path) {
    // O_NONBLOCK: a pipe that took the place of the file fails instead of
    // waiting. Only regular files are read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      Close();
      return;
    }
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ModuleInput(const ModuleInput&) = delete;
  ModuleInput& operator=(const ModuleInput&) = delete;
  ~ModuleInput() { Close(); }

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Position() const { return position_; }
  uint64_t Size() const { return size_; }
  bool Failed() const { return failed_; }

  void Read(std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size() && fd_ >= 0) {
      const ssize_t n = ::read(fd_, into.data() + done, into.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    position_ += done;
    if (done < into.size()) {
      failed_ = true;
      std::fill(into.begin() + static_cast<std::ptrdiff_t>(done), into.end(), uint8_t{0});
    }
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// Reads `count` bytes into the start of a block (at most its size). The host
// has no segment limit, so a sample of more than 64 KiB is one read.
void ReadLarge(ModuleInput& file, Block& block, uint32_t count) {
  file.Read(std::span<uint8_t>(block.data(), std::min(count, block.size())));
}

uint8_t ReadByte(ModuleInput& file) {
  std::array<uint8_t, 1> byte{};
  file.Read(byte);
  return byte[0];
}

void ReleaseModuleBlocks(uint16_t instrumentCount) {
  FreePatterns(TheModule.patternCount);
  FreeSamples(instrumentCount);
}

// The decimal value of a text of digits only; -1 for anything else.
int DecimalValue(const std::string& text) {
  if (text.empty() || text.size() > 4) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool HasUpperInstruments() {
  for (size_t i = 15; i < MaxInstruments; ++i) {
    if (TheModule.instruments[i].length != 0) return true;
  }
  return false;
}

// The title and instrument count prompts on the entry's line; false on Esc.
bool AskTitleAndCount(FileEntry& entry, uint16_t instrumentCount) {
  const int line = TheModule.entrySlot + ListOffset - ListScroll;
  SetTextAttribute(ListColour);
  GoToXY(CountColumn, line);
  WriteText(std::to_string(entry.instrumentCount));

  FixedText<TitleBytes> kept = entry.title;
  ZeroFill(kept);
  std::string title = kept.str();
  if (InputLine(ListColour, TitleColumn, line, TitleWidth, title)) return false;

  std::string count = instrumentCount == 15 ? "15" : "31";
  int n = 0;
  while (true) {
    if (InputLine(ListColour, CountColumn, line, CountWidth, count)) return false;
    n = DecimalValue(count);
    if (n == 15 && HasUpperInstruments()) continue;
    if (n == 15 || n == 31) break;
  }

  if (n != instrumentCount) ModuleModified = true;
  entry.instrumentCount = static_cast<uint16_t>(n);
  if (title != entry.title.str()) {
    ModuleModified = true;
    entry.title.assign(title);
    ZeroFill(entry.title);
  }
  return true;
}

}  // namespace

bool LoadModule(bool fromWorkDirectory) {
  Module& m = TheModule;
  if (m.entrySlot < 1 || m.entrySlot > ModuleCount()) return false;
  FileEntry& entry = ModuleSlot(m.entrySlot);
  const std::string path =
      fromWorkDirectory ? JoinPath(MemberDirectory, entry.hostName) : entry.hostName;
  ModuleInput file(path);
  if (!file.IsOpen()) {
    ShowError("Unable to open " + Cp437(entry.hostName));
    return false;
  }
  const uint16_t instrumentCount = entry.instrumentCount == 15 ? 15 : MaxInstruments;

  file.Read(entry.title.chars);
  CleanText(entry.title);

  for (Instrument& instrument : m.instruments) ResetInstrument(instrument);
  for (uint16_t i = 0; i < instrumentCount; ++i) {
    Instrument& instrument = m.instruments[i];
    std::array<uint8_t, InstrumentHeaderBytes> header{};
    file.Read(header);
    DecodeInstrumentHeader(header.data(), instrument);
    CleanText(instrument.name);
    if (SwapBytes(instrument.length) > MaxSampleLength) {
      file.Close();
      ShowError("Sample too big.");
      return false;
    }
  }

  m.songLength = std::min<uint16_t>(ReadByte(file), MaxSongPositions);
  m.restartPosition = ReadByte(file);
  if (m.restartPosition > m.songLength) m.restartPosition = NoRestartPosition;
  m.loadedRestart = m.restartPosition;

  file.Read(std::span<uint8_t>(m.orderList).subspan(1));
  if (instrumentCount == MaxInstruments) {
    std::array<uint8_t, 4> signature{};
    file.Read(signature);
  }

  m.patternCount = 0;
  for (uint16_t p = 1; p <= MaxSongPositions; ++p) {
    m.orderList[p] &= OrderEntryMask;
    m.patternCount = std::max<uint16_t>(m.patternCount, m.orderList[p] + 1);
    if (p > m.songLength) m.orderList[p] = 0;
  }
  m.orderList[0] = 0;
  for (Block& pattern : m.patterns) FreeBlock(pattern);

  for (uint16_t n = 0; n < m.patternCount; ++n) {
    if (!AllocBlock(m.patterns[n], PatternBytes)) {
      FreePatterns(n);
      file.Close();
      ShowError("Out of memory loading track info.");
      return false;
    }
    ReadLarge(file, m.patterns[n], PatternBytes);
  }

  for (uint16_t i = 0; i < instrumentCount; ++i) {
    Instrument& instrument = m.instruments[i];
    const uint32_t bytes = 2u * SwapBytes(instrument.length);
    if (bytes == 0) continue;
    if (!AllocBlock(instrument.sampleData, bytes)) {
      FreePatterns(m.patternCount);
      FreeSamples(i);
      file.Close();
      ShowError("Out of memory loading sample data.");
      return false;
    }
    ReadLarge(file, instrument.sampleData, bytes);
  }

  std::array<uint8_t, FileTrailer.size()> trailer{};
  std::copy(TrailerMarker.begin(), TrailerMarker.end(), trailer.begin());
  if (file.Position() + trailer.size() == file.Size()) file.Read(trailer);
  const bool corrupted = file.Failed() || file.Position() != file.Size() ||
                         !std::equal(TrailerMarker.begin(), TrailerMarker.end(), trailer.begin());
  if (corrupted && Config.warnCorrupt != 0) ShowError("Possibly corrupted file.");

  file.Close();
  HelpTopic = ModuleLoadHelpTopic;
  if (m.playOnly) return true;

  if (!AskTitleAndCount(entry, instrumentCount)) {
    ReleaseModuleBlocks(instrumentCount);
    return false;
  }
  return true;
}

}  // namespace vext
