#include "modfile/mod_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A module file's bytes, and whether every byte the file holds was read (false
// when the host reported an error part way, or the file is larger than any
// module can be).
struct FileImage {
  std::vector<uint8_t> bytes;
  bool complete = true;
  DiskVersion version;
};

// Reads a module file; nothing when it cannot be opened or is no regular file.
// O_NONBLOCK: a pipe that took the place of the file fails instead of waiting.
std::optional<FileImage> ReadModuleFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  FileImage image;
  image.bytes.resize(static_cast<size_t>(std::min<uint64_t>(size, LargestModuleFile + 1)));
  size_t done = 0;
  while (done < image.bytes.size()) {
    const ssize_t n = ::read(fd, image.bytes.data() + done, image.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  image.complete = done == size;
  image.bytes.resize(done);
  image.version =
      DiskVersion{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), size,
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return image;
}

// A module file image, read front to back. A read that comes up short (the
// image ends early) fills the rest of its buffer with zeros and is remembered
// for the end test; the reads after it go on.
class ImageReader {
 public:
  explicit ImageReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Position() const { return position_; }
  size_t Size() const { return bytes_.size(); }
  bool Failed() const { return failed_; }

  void Read(std::span<uint8_t> into) {
    const size_t done = std::min(into.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), done, into.begin());
    position_ += done;
    if (done < into.size()) {
      failed_ = true;
      std::fill(into.begin() + static_cast<std::ptrdiff_t>(done), into.end(), uint8_t{0});
    }
  }

  uint8_t ReadByte() {
    std::array<uint8_t, 1> byte{};
    Read(byte);
    return byte[0];
  }

  // Reads `count` bytes into the start of a block (at most its size). The host
  // has no segment limit, so a sample of more than 64 KiB is one read.
  void ReadLarge(Block& block, uint32_t count) {
    Read(std::span<uint8_t>(block.data(), std::min(count, block.size())));
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Releases every block a parse has allocated so far.
void ReleaseParsedBlocks(Module& module) {
  for (Block& pattern : module.patterns) FreeBlock(pattern);
  for (Instrument& instrument : module.instruments) FreeBlock(instrument.sampleData);
}

// The instrument headers; false (after `error` is set) when a sample is too big.
bool ParseInstrumentHeaders(ImageReader& in, uint16_t instrumentCount, ParsedMod& parsed) {
  for (uint16_t i = 0; i < instrumentCount; ++i) {
    Instrument& instrument = parsed.module.instruments[i];
    std::array<uint8_t, InstrumentHeaderBytes> header{};
    in.Read(header);
    DecodeInstrumentHeader(header.data(), instrument);
    CleanText(instrument.name);
    if (SwapBytes(instrument.length) > MaxSampleLength) {
      parsed.error = ModParseError::SampleTooBig;
      return false;
    }
  }
  return true;
}

// Song length, restart position, the order list and, for 31 instruments, the
// signature; sets the pattern count from all 128 entries.
void ParseSong(ImageReader& in, uint16_t instrumentCount, Module& m) {
  m.songLength = std::min<uint16_t>(in.ReadByte(), MaxSongPositions);
  m.restartPosition = in.ReadByte();
  if (m.restartPosition > m.songLength) m.restartPosition = NoRestartPosition;
  m.loadedRestart = m.restartPosition;

  in.Read(std::span<uint8_t>(m.orderList).subspan(1));
  if (instrumentCount == MaxInstruments) {
    std::array<uint8_t, 4> signature{};
    in.Read(signature);
  }

  m.patternCount = 0;
  for (uint16_t p = 1; p <= MaxSongPositions; ++p) {
    m.orderList[p] &= OrderEntryMask;
    m.patternCount = std::max<uint16_t>(m.patternCount, m.orderList[p] + 1);
    if (p > m.songLength) m.orderList[p] = 0;
  }
  m.orderList[0] = 0;
}

// One block per pattern, then one per instrument with a sample; false (after
// `error` is set, with every block released) when a block cannot be had.
bool ParseBlocks(ImageReader& in, uint16_t instrumentCount, ParsedMod& parsed) {
  Module& m = parsed.module;
  for (uint16_t n = 0; n < m.patternCount; ++n) {
    if (!AllocBlock(m.patterns[n], PatternBytes)) {
      ReleaseParsedBlocks(m);
      parsed.error = ModParseError::OutOfMemoryPatterns;
      return false;
    }
    in.ReadLarge(m.patterns[n], PatternBytes);
  }
  for (uint16_t i = 0; i < instrumentCount; ++i) {
    Instrument& instrument = m.instruments[i];
    const uint32_t bytes = 2u * SwapBytes(instrument.length);
    if (bytes == 0) continue;
    if (!AllocBlock(instrument.sampleData, bytes)) {
      ReleaseParsedBlocks(m);
      parsed.error = ModParseError::OutOfMemorySamples;
      return false;
    }
    in.ReadLarge(instrument.sampleData, bytes);
  }
  return true;
}

// After the contents: the image must end there, or hold just the trailer more.
bool EndsAfterItsContents(ImageReader& in) {
  std::array<uint8_t, FileTrailer.size()> trailer{};
  std::copy(TrailerMarker.begin(), TrailerMarker.end(), trailer.begin());
  if (in.Position() + trailer.size() == in.Size()) in.Read(trailer);
  return !in.Failed() && in.Position() == in.Size() &&
         std::equal(TrailerMarker.begin(), TrailerMarker.end(), trailer.begin());
}

std::string_view ParseErrorMessage(ModParseError error) {
  switch (error) {
    case ModParseError::None:
      break;
    case ModParseError::SampleTooBig:
      return "Sample too big.";
    case ModParseError::OutOfMemoryPatterns:
      return "Out of memory loading track info.";
    case ModParseError::OutOfMemorySamples:
      return "Out of memory loading sample data.";
  }
  return {};
}

// Puts a parsed module in place of TheModule's contents (its blocks released),
// keeping the entry slot and the play-only flag.
void InstallModule(Module&& parsed) {
  Module& m = TheModule;
  for (Block& pattern : m.patterns) FreeBlock(pattern);
  m.patterns = std::move(parsed.patterns);
  m.instruments = std::move(parsed.instruments);
  m.patternCount = parsed.patternCount;
  m.songLength = parsed.songLength;
  m.restartPosition = parsed.restartPosition;
  m.loadedRestart = parsed.loadedRestart;
  m.orderList = parsed.orderList;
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

bool OtherChannelSignature(std::span<const uint8_t, 4> s) {
  const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  const auto is = [s](std::string_view text) {
    return std::equal(text.begin(), text.end(), s.begin(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  };
  if (is("FLT8") || is("OCTA") || is("CD81")) return true;
  if (digit(s[0]) && s[0] != '4' && s[1] == 'C' && s[2] == 'H' && s[3] == 'N') return true;
  if (digit(s[0]) && digit(s[1]) && s[2] == 'C' && (s[3] == 'H' || s[3] == 'N')) {
    return !(s[0] == '0' && s[1] == '4');
  }
  return s[0] == 'T' && s[1] == 'D' && s[2] == 'Z' && digit(s[3]) && s[3] != '4';
}

ParsedMod ParseMod(std::span<const uint8_t> bytes, uint16_t instrumentCount) {
  const uint16_t count = instrumentCount == 15 ? 15 : MaxInstruments;
  ParsedMod parsed;
  ImageReader in(bytes);
  in.Read(parsed.title.chars);
  CleanText(parsed.title);
  if (!ParseInstrumentHeaders(in, count, parsed)) return parsed;
  ParseSong(in, count, parsed.module);
  if (!ParseBlocks(in, count, parsed)) return parsed;
  parsed.corrupted = !EndsAfterItsContents(in);
  return parsed;
}

bool LoadModule(bool fromWorkDirectory) {
  Module& m = TheModule;
  if (m.entrySlot < 1 || m.entrySlot > ModuleCount()) return false;
  FileEntry& entry = ModuleSlot(m.entrySlot);
  m.loaded = LoadedFile{};
  const std::string path =
      fromWorkDirectory ? JoinPath(MemberDirectory, entry.hostName) : entry.hostName;
  std::optional<FileImage> file = ReadModuleFile(path);
  if (!file) {
    ShowError("Unable to open " + Cp437(entry.hostName));
    return false;
  }
  const uint16_t instrumentCount = entry.instrumentCount == 15 ? 15 : MaxInstruments;
  // The search never lists such a file, but an archive member is only seen
  // once it has been extracted.
  constexpr size_t SignatureAt = 1080;
  if (file->bytes.size() >= SignatureAt + 4 &&
      OtherChannelSignature(std::span<const uint8_t, 4>(&file->bytes[SignatureAt], 4))) {
    ShowError("Not a four-channel module.");
    return false;
  }

  ParsedMod parsed = ParseMod(file->bytes, instrumentCount);
  const bool fileComplete = file->complete;
  const LoadedFile loaded{true, file->bytes.size(), BytesHash(file->bytes), file->version};
  file.reset();
  entry.title = parsed.title;
  InstallModule(std::move(parsed.module));
  m.loaded = loaded;
  if (parsed.error != ModParseError::None) {
    ShowError(std::string(ParseErrorMessage(parsed.error)));
    return false;
  }
  if ((parsed.corrupted || !fileComplete) && Config.warnCorrupt != 0) {
    ShowError("Possibly corrupted file.");
  }

  HelpTopic = ModuleLoadHelpTopic;
  if (m.playOnly) return true;

  if (!AskTitleAndCount(entry, instrumentCount)) {
    ReleaseModuleBlocks(instrumentCount);
    return false;
  }
  return true;
}

namespace {

// The bytes of a module file in front of its first pattern.
size_t ModuleHeaderBytes(uint16_t instrumentCount) {
  return 20 + 30 * static_cast<size_t>(instrumentCount) + 2 + 128 + (instrumentCount == 31 ? 4 : 0);
}

// The module reader takes any bytes; a file that is not a module shows in
// its header: a song length of 0 or above 128, an order entry beyond the
// pattern numbers, an instrument volume above 64 or a finetune above 15.
bool PlausibleHeader(const std::vector<uint8_t>& header, uint16_t instruments) {
  const size_t songAt = 20 + 30 * static_cast<size_t>(instruments);
  const int songLength = header[songAt];
  if (songLength == 0 || songLength > 128) return false;
  for (int p = 0; p < songLength; ++p) {
    if (header[songAt + 2 + static_cast<size_t>(p)] > 127) return false;
  }
  for (size_t i = 0; i < instruments; ++i) {
    const uint8_t* h = header.data() + 20 + 30 * i;
    if (h[24] > 15 || h[25] > 64) return false;
  }
  return true;
}

}  // namespace

std::string ModuleFileProblem(const std::string& path, uint16_t instrumentCount) {
  const uint16_t instruments = instrumentCount == 15 ? 15 : 31;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a file";
  errno = 0;
  const size_t headerBytes = ModuleHeaderBytes(instruments);
  const auto header = ReadFileBytes(path, headerBytes);
  if (!header) return std::string("cannot be read: ") + std::strerror(errno ? errno : EIO);
  if (static_cast<uint64_t>(info.st_size) < headerBytes + 1024) {
    return "not a module (" + std::to_string(info.st_size) +
           " bytes, too short to hold one pattern)";
  }
  if (header->size() < headerBytes) return "cannot be read";
  if (!PlausibleHeader(*header, instruments)) return "not a module (its header holds no MOD song)";
  return "";
}

}  // namespace vext
