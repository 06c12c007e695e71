#include "modfile/mod_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "browser/file_lists.h"
#include "core/blocks.h"
#include "core/config.h"
#include "core/input.h"
#include "core/screen_setup.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace vext {
namespace {

constexpr uint8_t OrderEntryMask = 0x3F;
constexpr uint16_t SmallInstrumentCount = 15;

// The errno of the failure just seen, never 0.
int LastError() {
  return errno != 0 ? errno : EIO;
}

uint16_t FileInstrumentCount(uint16_t instrumentCount) {
  return instrumentCount == SmallInstrumentCount ? SmallInstrumentCount : MaxInstruments;
}

// Appends `count` bytes of a block, completed with zeros where the block ends.
void AppendBlock(std::vector<uint8_t>& out, const Block& block, uint32_t count) {
  const uint32_t available = block ? std::min(count, block.size()) : 0;
  out.insert(out.end(), block.data(), block.data() + available);
  out.insert(out.end(), count - available, uint8_t{0});
}

std::vector<uint8_t> BuildImage(const Module& module, const PatternPlan& plan,
                                const FixedText<20>& title, uint16_t instrumentCount) {
  const uint16_t n = FileInstrumentCount(instrumentCount);
  size_t patternsWritten = std::max<size_t>(plan.kept.size(), 1);
  for (size_t p = 1; p <= MaxSongPositions; ++p) {
    patternsWritten = std::max<size_t>(patternsWritten, plan.orderList[p] + 1u);
  }

  std::vector<uint8_t> out;
  size_t expected = 20 + InstrumentHeaderBytes * n + 2 + MaxSongPositions + 4 +
                    patternsWritten * PatternBytes + FileTrailer.size();
  for (uint16_t i = 0; i < n; ++i) expected += 2u * SwapBytes(module.instruments[i].length);
  out.reserve(expected);

  FixedText<20> field = title;
  ZeroFill(field);
  out.insert(out.end(), field.chars.begin(), field.chars.end());
  for (uint16_t i = 0; i < n; ++i) {
    std::array<uint8_t, InstrumentHeaderBytes> header{};
    EncodeInstrumentHeader(module.instruments[i], header.data());
    out.insert(out.end(), header.begin(), header.end());
  }
  out.push_back(static_cast<uint8_t>(std::min<uint16_t>(module.songLength, MaxSongPositions)));
  out.push_back(static_cast<uint8_t>(module.restartPosition));
  out.insert(out.end(), plan.orderList.begin() + 1, plan.orderList.end());
  if (n == MaxInstruments) out.insert(out.end(), SignatureMK.begin(), SignatureMK.end());

  const Block none;
  for (size_t k = 0; k < patternsWritten; ++k) {
    const bool kept = k < plan.kept.size() && plan.kept[k] < module.patterns.size();
    AppendBlock(out, kept ? module.patterns[plan.kept[k]] : none, PatternBytes);
  }
  for (uint16_t i = 0; i < n; ++i) {
    const Instrument& instrument = module.instruments[i];
    const uint32_t bytes = 2u * SwapBytes(instrument.length);
    if (bytes != 0) AppendBlock(out, instrument.sampleData, bytes);
  }
  out.insert(out.end(), FileTrailer.begin(), FileTrailer.end());
  return out;
}

// Releases every pattern and sample block of the module.
void ReleaseAllBlocks(Module& module) {
  for (Block& pattern : module.patterns) FreeBlock(pattern);
  for (Instrument& instrument : module.instruments) FreeBlock(instrument.sampleData);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A temporary file in a directory, removed again unless it was renamed away.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& directory, const char* stem)
      : path_(JoinPath(directory, stem) + "-XXXXXX") {
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) path_.clear();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    Close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Closes the descriptor; false when the host reports an error.
  bool Close() {
    if (fd_ < 0) return true;
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }
  // The file now has another name (or is gone): nothing left to remove.
  void Release() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
};

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  const uint8_t* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Makes the old file the backup, replacing an older one. A hard link keeps the
// old file in its place until the new one replaces it; where the file system
// has no hard links the old file is renamed, and `moved` says so.
int MakeBackup(const std::string& path, const std::string& backup, bool& moved) {
  if (const int fault = WriteFault(WriteStep::Backup)) return fault;
  std::string link;
  {
    TemporaryFile reserved(DirectoryOf(path), ".vext-backup");
    if (reserved.IsOpen()) link = reserved.Path();
  }
  if (!link.empty() && ::link(path.c_str(), link.c_str()) == 0) {
    if (::rename(link.c_str(), backup.c_str()) != 0) {
      const int error = LastError();
      ::unlink(link.c_str());
      return error;
    }
    // Renaming onto another name of the same file leaves the link in place.
    ::unlink(link.c_str());
    return 0;
  }
  if (::rename(path.c_str(), backup.c_str()) != 0) return LastError();
  moved = true;
  return 0;
}

// Writes the file through a flushed temporary file and, when `backup` is not
// empty, keeps the old file under that name. 0 or the errno of the failure; on
// failure the old file is in its place.
int WriteModuleFile(const std::string& path, const std::string& backup,
                    const std::vector<uint8_t>& bytes) {
  if (path.empty() || path.back() == '/') return EINVAL;
  if (IsDirectory(path)) return EISDIR;
  const std::string directory = DirectoryOf(path);
  if (const int fault = WriteFault(WriteStep::CreateTemporary)) return fault;
  errno = 0;
  TemporaryFile temp(directory, ".vext-save");
  if (!temp.IsOpen()) return LastError();
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::fchmod(temp.fd(), mode);
  if (const int fault = WriteFault(WriteStep::Write)) return fault;
  if (!WriteAll(temp.fd(), bytes)) return LastError();
  if (const int fault = WriteFault(WriteStep::Flush)) return fault;
  if (::fsync(temp.fd()) != 0) return LastError();
  if (!temp.Close()) return LastError();

  bool moved = false;
  if (!backup.empty() && backup != path && FileExists(path)) {
    if (const int error = MakeBackup(path, backup, moved); error != 0) return error;
  }
  int error = WriteFault(WriteStep::Replace);
  if (error == 0 && ::rename(temp.Path().c_str(), path.c_str()) != 0) error = LastError();
  if (error != 0) {
    // Put the old file back where the backup took it away.
    if (moved) ::rename(backup.c_str(), path.c_str());
    return error;
  }
  temp.Release();
  SyncDirectory(directory);
  return 0;
}

}  // namespace

PatternPlan PlanPatterns(const Module& module) {
  PatternPlan plan;
  const uint16_t length = std::min<uint16_t>(module.songLength, MaxSongPositions);
  for (uint16_t p = 1; p <= length; ++p) plan.orderList[p] = module.orderList[p] & OrderEntryMask;
  const uint16_t count = std::min<uint16_t>(module.patternCount, MaxPatterns);
  for (uint16_t k = 0; k < count; ++k) plan.kept.push_back(k);

  const auto positions = std::span(plan.orderList).subspan(1, length);
  size_t p = 0;
  while (p < plan.kept.size()) {
    if (std::find(positions.begin(), positions.end(), p) != positions.end()) {
      ++p;
      continue;
    }
    for (uint8_t& entry : positions) {
      if (entry > p) --entry;
    }
    plan.kept.erase(plan.kept.begin() + static_cast<std::ptrdiff_t>(p));
  }
  return plan;
}

std::vector<uint8_t> ModuleFileBytes(const Module& module, const FixedText<20>& title,
                                     uint16_t instrumentCount) {
  return BuildImage(module, PlanPatterns(module), title, instrumentCount);
}

std::string BackupName(const std::string& hostName) {
  const size_t slash = hostName.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = hostName.find('.', start);
  return hostName.substr(0, dot) + ".BAK";
}

bool SaveModule(bool inWorkDirectory) {
  Module& m = TheModule;
  if (m.entrySlot < 1 || m.entrySlot > ModuleCount()) {
    ReleaseAllBlocks(m);
    return false;
  }
  const FileEntry& entry = ModuleSlot(m.entrySlot);
  const PatternPlan plan = PlanPatterns(m);
  const std::vector<uint8_t> image = BuildImage(m, plan, entry.title, entry.instrumentCount);
  m.orderList = plan.orderList;
  m.patternCount = static_cast<uint16_t>(plan.kept.size());
  ReleaseAllBlocks(m);

  const std::string directory = inWorkDirectory ? WorkDirectory : std::string();
  const std::string path = JoinPath(directory, entry.hostName);
  const std::string backup =
      Config.makeBackup != 0 ? JoinPath(directory, BackupName(entry.hostName)) : std::string();
  if (WriteModuleFile(path, backup, image) != 0) {
    ShowError("Unable to save " + Cp437(entry.hostName));
    return false;
  }
  return true;
}

}  // namespace vext
