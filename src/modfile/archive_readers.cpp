#include "modfile/archive_readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/file_lists.h"
#include "core/text.h"
#include "modfile/search.h"

namespace vext {
namespace {

constexpr size_t KeptNameLength = 20;
constexpr size_t ShownNameLength = 12;
constexpr size_t CleanedNameBytes = 12;

// An archive open for positioned reads, closed when the holder goes.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<uint64_t>(info.st_size);
    } else if (fd_ >= 0) {
      ::close(std::exchange(fd_, -1));
    }
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  explicit operator bool() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }

  // Exactly `count` bytes at `offset`; nullopt when the file has fewer there.
  std::optional<std::vector<uint8_t>> Read(uint64_t offset, size_t count) const {
    std::vector<uint8_t> bytes(count);
    size_t done = 0;
    while (done < count) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
      if (n <= 0) return std::nullopt;
      done += static_cast<size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

uint32_t Word32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8 |
         static_cast<uint32_t>(bytes.at(at + 2)) << 16 |
         static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

uint16_t Word16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// A cleaned field of `size` bytes starting at `at`.
std::string CleanedField(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
  std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  CleanText(text, size);
  return text;
}

// The next cursor, or nullopt when the step would pass the largest 32-bit value.
std::optional<uint32_t> Step(uint32_t cursor, uint64_t headerLength, uint32_t compressedSize) {
  const uint64_t next = uint64_t{cursor} + headerLength + compressedSize;
  if (next > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(next);
}

// One member as the walk met it: the name as tested (upper-cased, at most 20
// characters) and the full name as stored.
struct Member {
  std::string kept;
  std::string stored;
};

Member TakeName(std::string stored) {
  Member member;
  member.kept = UpperCase(std::string_view(stored).substr(0, KeptNameLength));
  member.stored = std::move(stored);
  return member;
}

// Lists `member` when it is a module; false when the walk must end.
bool ListMember(int& nextSlot, const std::string& archive, EntryKind kind, const Member& member) {
  if (!IsModuleName(member.kept)) return true;
  if (nextSlot > MaxListEntries) return false;
  std::unique_ptr<FileEntry> entry = NewFileEntry();
  if (!entry) return false;
  entry->fileName.assign(std::string_view(member.kept).substr(0, ShownNameLength));
  entry->title.assign(archive);
  entry->instrumentCount = 0;
  entry->kind = kind;
  entry->hostName = member.stored;
  entry->archiveName = archive;
  return AppendModuleEntry(nextSlot, std::move(entry));
}

// The common frame: `visit` reads the member at the cursor, lists it and
// returns the next cursor, or nullopt when the walk ends.
template <typename Visit>
void Walk(const ArchiveFile& file, uint32_t start, int& nextSlot, Visit visit) {
  uint32_t cursor = start;
  while (cursor < file.Size() && nextSlot <= MaxListEntries) {
    const std::optional<uint32_t> next = visit(cursor);
    if (!next) return;
    cursor = *next;
  }
}

}  // namespace

bool IsModuleName(std::string_view name) {
  const std::string upper = UpperCase(name);
  return upper.find(".MOD") != std::string::npos || upper.find(".NST") != std::string::npos;
}

void ReadArjDirectory(int& nextSlot, const std::string& archiveHostName) {
  constexpr uint64_t StoredNameAt = 34;
  constexpr size_t StoredNameBytes = 13;
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  const auto stored = file.Read(StoredNameAt, StoredNameBytes);
  if (!stored) return;
  const std::string storedName = CleanedField(*stored, 0, StoredNameBytes);
  if (storedName != archiveHostName) return;
  Walk(file, static_cast<uint32_t>(StoredNameAt + storedName.size()), nextSlot,
       [&](uint32_t cursor) -> std::optional<uint32_t> {
         const auto header = file.Read(uint64_t{cursor} + 24, 38);
         if (!header) return std::nullopt;
         const Member member = TakeName(CleanedField(*header, 18, CleanedNameBytes));
         if (!ListMember(nextSlot, archiveHostName, EntryKind::ArjMember, member)) {
           return std::nullopt;
         }
         return Step(cursor, 42 + member.kept.size(), Word32(*header, 0));
       });
}

void ReadArcDirectory(int& nextSlot, const std::string& archiveHostName) {
  constexpr uint8_t Mark = 0x1A;
  constexpr uint8_t Method = 8;
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  Walk(file, 0, nextSlot, [&](uint32_t cursor) -> std::optional<uint32_t> {
    const auto header = file.Read(cursor, 19);
    if (!header || header->at(0) != Mark || header->at(1) != Method) return std::nullopt;
    const Member member = TakeName(CleanedField(*header, 2, CleanedNameBytes));
    if (!ListMember(nextSlot, archiveHostName, EntryKind::ArcMember, member)) return std::nullopt;
    return Step(cursor, 29, Word32(*header, 15));
  });
}

void ReadZipDirectory(int& nextSlot, const std::string& archiveHostName) {
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  Walk(file, 0, nextSlot, [&](uint32_t cursor) -> std::optional<uint32_t> {
    const auto header = file.Read(cursor, 50);
    if (!header || header->at(0) != 'P' || header->at(1) != 'K' || header->at(2) != 0x03 ||
        header->at(3) != 0x04) {
      return std::nullopt;
    }
    const uint16_t nameLength = Word16(*header, 26);
    const uint16_t extraLength = Word16(*header, 28);
    const auto name = file.Read(uint64_t{cursor} + 30, nameLength);
    if (!name) return std::nullopt;
    const Member member = TakeName(std::string(name->begin(), name->end()));
    if (!ListMember(nextSlot, archiveHostName, EntryKind::ZipMember, member)) return std::nullopt;
    return Step(cursor, uint64_t{30} + nameLength + extraLength, Word32(*header, 18));
  });
}

void ReadLzhDirectory(int& nextSlot, const std::string& archiveHostName) {
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  Walk(file, 0, nextSlot, [&](uint32_t cursor) -> std::optional<uint32_t> {
    // 41 bytes from C + 1: index i here is the archive's C + 1 + i.
    const auto header = file.Read(uint64_t{cursor} + 1, 41);
    if (!header || header->at(1) != '-' || header->at(2) != 'l' || header->at(3) != 'h') {
      return std::nullopt;
    }
    const uint8_t nameLength = header->at(20);
    const auto name = file.Read(uint64_t{cursor} + 22, nameLength);
    if (!name) return std::nullopt;
    const Member member = TakeName(std::string(name->begin(), name->end()));
    if (!ListMember(nextSlot, archiveHostName, EntryKind::LzhMember, member)) return std::nullopt;
    return Step(cursor, 27 + member.kept.size(), Word32(*header, 6));
  });
}

void ReadZooDirectory(int& nextSlot, const std::string& archiveHostName) {
  constexpr size_t HeaderTextBytes = 20;
  constexpr std::string_view Mark = "Archive.\x1A";
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  const auto headerBytes = file.Read(0, HeaderTextBytes);
  if (!headerBytes) return;
  std::string headerText(headerBytes->begin(), headerBytes->end());
  headerText.resize(headerText.find('\0') == std::string::npos ? headerText.size()
                                                               : headerText.find('\0'));
  if (!headerText.starts_with("ZOO ") || headerText.find(Mark) == std::string::npos) return;
  Walk(file, static_cast<uint32_t>(headerText.size()), nextSlot,
       [&](uint32_t cursor) -> std::optional<uint32_t> {
         const auto entry = file.Read(uint64_t{cursor} + 44, 38);
         if (!entry) return std::nullopt;
         const Member member = TakeName(CleanedField(*entry, 18, CleanedNameBytes));
         if (!ListMember(nextSlot, archiveHostName, EntryKind::ZooMember, member)) {
           return std::nullopt;
         }
         return Step(cursor, 63 + member.kept.size(), Word32(*entry, 4));
       });
}

}  // namespace vext
