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

uint64_t Word64(const std::vector<uint8_t>& bytes, size_t at) {
  return uint64_t{Word32(bytes, at)} | uint64_t{Word32(bytes, at + 4)} << 32;
}

bool BytesAre(const std::vector<uint8_t>& bytes, size_t at, std::string_view text) {
  if (at + text.size() > bytes.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (bytes[at + i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// A cleaned field of `size` bytes starting at `at`.
std::string CleanedField(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
  std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  CleanText(text, size);
  return text;
}

// The text from `at` up to the first zero byte or the end of `bytes`.
std::string ZeroEnded(const std::vector<uint8_t>& bytes, size_t at) {
  std::string text;
  for (size_t i = at; i < bytes.size() && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
  return text;
}

// Path separators of other systems ("\" of DOS, 0xFF of LHA's directory
// fields) become "/".
std::string WithSlashes(std::string name) {
  for (char& ch : name) {
    if (ch == '\\' || static_cast<uint8_t>(ch) == 0xFF) ch = '/';
  }
  return name;
}

// The next cursor, or nullopt when it would not move forward or pass the
// largest 32-bit value: every walk ends, also on a damaged archive.
std::optional<uint64_t> Step(uint64_t cursor, uint64_t headerLength, uint64_t compressedSize) {
  const uint64_t next = cursor + headerLength + compressedSize;
  if (next <= cursor || next > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return next;
}

// One member as the walk met it: the name as tested (upper-cased, at most 20
// characters) and the full name as stored.
struct Member {
  std::string kept;
  std::string stored;
};

// `shown` is the part of the stored name that is shown and tested: all of it,
// or its file name without the directory part.
Member TakeName(std::string stored, std::string_view shown) {
  Member member;
  member.kept = UpperCase(shown.substr(0, KeptNameLength));
  member.stored = std::move(stored);
  return member;
}

Member TakeName(std::string stored) {
  const std::string shown = stored;
  return TakeName(std::move(stored), shown);
}

// The member shown by its file name, the part after the last "/".
Member TakeFileName(std::string stored) {
  const size_t slash = stored.rfind('/');
  const std::string shown = slash == std::string::npos ? stored : stored.substr(slash + 1);
  return TakeName(std::move(stored), shown);
}

// Lists `member` when it is a module whose stored name can be opened safely;
// false when the walk must end.
bool ListMember(int& nextSlot, const std::string& archive, EntryKind kind, const Member& member) {
  if (!IsModuleName(member.kept) || !OpenableMemberName(member.stored)) return true;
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
void Walk(const ArchiveFile& file, uint64_t start, int& nextSlot, Visit visit) {
  uint64_t cursor = start;
  while (cursor < file.Size() && nextSlot <= MaxListEntries) {
    const std::optional<uint64_t> next = visit(cursor);
    if (!next) return;
    cursor = *next;
  }
}

// --- ARJ ---------------------------------------------------------------------
//
// Every header: the mark 60h EAh, the size of the basic header (0 ends the
// archive), the basic header, its 4-byte CRC, then extended headers (a 16-bit
// size, that many bytes and a 4-byte CRC each; size 0 ends them). The basic
// header begins with the size of its fixed part, after which come the name and
// the comment, each ended by a zero byte. A file header is followed by the
// member's compressed data.

constexpr size_t ArjMaxBasicHeader = 2600;

struct ArjHeader {
  std::vector<uint8_t> basic;  // empty: the end of the archive
  uint64_t end = 0;            // where the data (or the next header) begins
};

std::optional<ArjHeader> ReadArjHeader(const ArchiveFile& file, uint64_t at) {
  const auto start = file.Read(at, 4);
  if (!start || start->at(0) != 0x60 || start->at(1) != 0xEA) return std::nullopt;
  const uint16_t size = Word16(*start, 2);
  ArjHeader header;
  if (size == 0) {
    header.end = at + 4;
    return header;
  }
  if (size > ArjMaxBasicHeader) return std::nullopt;
  auto basic = file.Read(at + 4, size);
  if (!basic || basic->at(0) > size) return std::nullopt;
  header.basic = std::move(*basic);
  uint64_t extended = at + 4 + size + 4;
  while (true) {
    const auto length = file.Read(extended, 2);
    if (!length) return std::nullopt;
    extended += 2;
    if (Word16(*length, 0) == 0) break;
    extended += uint64_t{Word16(*length, 0)} + 4;
  }
  header.end = extended;
  return header;
}

// --- LZH ---------------------------------------------------------------------
//
// Header levels 0 and 1 begin with the size of the header after its first two
// bytes; level 2 with the size of the whole header; level 3 with 4 and keeps
// the header size at 24. Levels 1 to 3 carry extended headers (type, data, the
// size of the next one); type 1 holds the file name, type 2 the directory
// name. Level 1 counts its extended headers in the compressed size.

struct LzhExtended {
  std::string fileName;
  std::string directory;
  bool found = false;
};

// Follows the extended headers from `at`, the first of them `size` bytes long;
// `wide` for the 4-byte sizes of level 3. Nullopt when one cannot be read.
std::optional<LzhExtended> ReadLzhExtended(const ArchiveFile& file, uint64_t at, uint64_t size,
                                           bool wide) {
  constexpr int MaxExtendedHeaders = 256;
  const size_t sizeBytes = wide ? 4 : 2;
  LzhExtended names;
  for (int n = 0; n < MaxExtendedHeaders && size != 0; ++n) {
    if (size < 1 + sizeBytes || size > 0xFFFF) return std::nullopt;
    const auto header = file.Read(at, static_cast<size_t>(size));
    if (!header) return std::nullopt;
    const size_t dataEnd = header->size() - sizeBytes;
    const std::string data(header->begin() + 1,
                           header->begin() + static_cast<std::ptrdiff_t>(dataEnd));
    if (header->at(0) == 0x01) {
      names.fileName = data;
      names.found = true;
    } else if (header->at(0) == 0x02) {
      names.directory = data;
    }
    at += size;
    size = wide ? Word32(*header, dataEnd) : Word16(*header, dataEnd);
  }
  return names;
}

// --- ZIP ---------------------------------------------------------------------

// Where the central directory begins, from the end record (and the ZIP64 end
// record when the end record's fields are full); nullopt when there is none.
std::optional<uint64_t> ZipCentralDirectory(const ArchiveFile& file) {
  constexpr uint64_t EndRecordBytes = 22;
  constexpr uint64_t LongestComment = 0xFFFF;
  if (file.Size() < EndRecordBytes) return std::nullopt;
  const uint64_t tailSize = std::min<uint64_t>(file.Size(), EndRecordBytes + LongestComment);
  const uint64_t tailAt = file.Size() - tailSize;
  const auto tail = file.Read(tailAt, static_cast<size_t>(tailSize));
  if (!tail) return std::nullopt;
  for (size_t at = static_cast<size_t>(tailSize - EndRecordBytes) + 1; at-- > 0;) {
    if (!BytesAre(*tail, at, "PK\x05\x06")) continue;
    // The comment must reach exactly to the end of the file.
    if (at + EndRecordBytes + Word16(*tail, at + 20) != tailSize) continue;
    const uint64_t offset = Word32(*tail, at + 16);
    if (offset != 0xFFFFFFFF && Word16(*tail, at + 10) != 0xFFFF) return offset;
    // ZIP64: the locator just before the end record names the ZIP64 end record.
    constexpr uint64_t LocatorBytes = 20;
    const uint64_t endAt = tailAt + at;
    if (endAt < LocatorBytes) return std::nullopt;
    const auto locator = file.Read(endAt - LocatorBytes, LocatorBytes);
    if (!locator || !BytesAre(*locator, 0, "PK\x06\x07")) return std::nullopt;
    const auto record = file.Read(Word64(*locator, 8), 56);
    if (!record || !BytesAre(*record, 0, "PK\x06\x06")) return std::nullopt;
    return Word64(*record, 48);
  }
  return std::nullopt;
}

bool ZipLocalHeader(const std::vector<uint8_t>& bytes) {
  return BytesAre(bytes, 0, "PK\x03\x04");
}

// --- ZOO ---------------------------------------------------------------------

constexpr uint32_t ZooMagic = 0xFDC4A7DC;

}  // namespace

bool IsModuleName(std::string_view name) {
  const std::string upper = UpperCase(name);
  return upper.find(".MOD") != std::string::npos || upper.find(".NST") != std::string::npos;
}

bool OpenableMemberName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (const char ch : name) {
    const auto byte = static_cast<uint8_t>(ch);
    if (byte < 32 || byte == 127 || ch == '\\') return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    const size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

void ReadArjDirectory(int& nextSlot, const std::string& archiveHostName) {
  // File types of members that are files: binary and text.
  constexpr uint8_t ArjBinary = 0;
  constexpr uint8_t ArjText = 1;
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  const std::optional<ArjHeader> main = ReadArjHeader(file, 0);
  if (!main || main->basic.empty()) return;
  // The archive's name as stored when it was made.
  if (ZeroEnded(main->basic, main->basic[0]) != archiveHostName) return;
  Walk(file, main->end, nextSlot, [&](uint64_t cursor) -> std::optional<uint64_t> {
    const std::optional<ArjHeader> header = ReadArjHeader(file, cursor);
    if (!header || header->basic.size() < 16) return std::nullopt;
    const std::vector<uint8_t>& basic = header->basic;
    const uint8_t type = basic[6];
    if (type == ArjBinary || type == ArjText) {
      const Member member = TakeFileName(WithSlashes(ZeroEnded(basic, basic[0])));
      if (!ListMember(nextSlot, archiveHostName, EntryKind::ArjMember, member)) {
        return std::nullopt;
      }
    }
    return Step(cursor, header->end - cursor, Word32(basic, 12));
  });
}

void ReadArcDirectory(int& nextSlot, const std::string& archiveHostName) {
  constexpr uint8_t Mark = 0x1A;
  // Method 1 (the oldest stored form) has no original size; methods 2 to 9
  // are ARC's own, 10 and 11 those of PAK; 30 is an ARC 6 directory, stepped
  // over whole; 80h and above are Acorn Spark's, with 12 more header bytes.
  constexpr uint8_t OldStored = 1;
  constexpr uint8_t LastListed = 9;
  constexpr uint8_t LastMethod = 11;
  constexpr uint8_t Directory = 30;
  constexpr uint8_t Spark = 0x80;
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  Walk(file, 0, nextSlot, [&](uint64_t cursor) -> std::optional<uint64_t> {
    const auto header = file.Read(cursor, 19);
    if (!header || header->at(0) != Mark) return std::nullopt;
    const uint8_t method = header->at(1);
    uint64_t length = 29;
    if (method == OldStored) {
      length = 25;
    } else if (method >= Spark && (method & 0x7F) >= OldStored && (method & 0x7F) <= LastMethod) {
      length = 41;
    } else if (method == 0 || (method > LastMethod && method != Directory)) {
      return std::nullopt;
    }
    if (method <= LastListed) {
      const Member member = TakeName(CleanedField(*header, 2, CleanedNameBytes));
      if (!ListMember(nextSlot, archiveHostName, EntryKind::ArcMember, member)) {
        return std::nullopt;
      }
    }
    return Step(cursor, length, Word32(*header, 15));
  });
}

void ReadZipDirectory(int& nextSlot, const std::string& archiveHostName) {
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  const auto first = file.Read(0, 4);
  if (!first || !ZipLocalHeader(*first)) return;
  // The central directory has every member's name, also where a local header
  // has no sizes (they follow the data) or ZIP64 keeps them elsewhere.
  if (const std::optional<uint64_t> central = ZipCentralDirectory(file)) {
    const auto start = file.Read(*central, 4);
    if (start && BytesAre(*start, 0, "PK\x01\x02")) {
      Walk(file, *central, nextSlot, [&](uint64_t cursor) -> std::optional<uint64_t> {
        const auto header = file.Read(cursor, 46);
        if (!header || !BytesAre(*header, 0, "PK\x01\x02")) return std::nullopt;
        const uint16_t nameLength = Word16(*header, 28);
        const auto name = file.Read(cursor + 46, nameLength);
        if (!name) return std::nullopt;
        const Member member = TakeName(std::string(name->begin(), name->end()));
        if (!ListMember(nextSlot, archiveHostName, EntryKind::ZipMember, member)) {
          return std::nullopt;
        }
        return Step(cursor, uint64_t{46} + nameLength + Word16(*header, 30) + Word16(*header, 32),
                    0);
      });
      return;
    }
  }
  // No central directory (a cut archive): the local headers, one after another.
  Walk(file, 0, nextSlot, [&](uint64_t cursor) -> std::optional<uint64_t> {
    const auto header = file.Read(cursor, 50);
    if (!header || !ZipLocalHeader(*header)) return std::nullopt;
    const uint16_t nameLength = Word16(*header, 26);
    const uint16_t extraLength = Word16(*header, 28);
    const auto name = file.Read(cursor + 30, nameLength);
    if (!name) return std::nullopt;
    const Member member = TakeName(std::string(name->begin(), name->end()));
    if (!ListMember(nextSlot, archiveHostName, EntryKind::ZipMember, member)) return std::nullopt;
    return Step(cursor, uint64_t{30} + nameLength + extraLength, Word32(*header, 18));
  });
}

void ReadLzhDirectory(int& nextSlot, const std::string& archiveHostName) {
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  Walk(file, 0, nextSlot, [&](uint64_t cursor) -> std::optional<uint64_t> {
    // A zero byte where a header would begin ends the archive.
    const auto header = file.Read(cursor, 26);
    if (!header || header->at(0) == 0 || !BytesAre(*header, 2, "-lh")) return std::nullopt;
    const bool directory = BytesAre(*header, 2, "-lhd-");
    const uint32_t compressed = Word32(*header, 7);
    const uint8_t level = header->at(20);
    std::string name;
    uint64_t headerLength = 0;
    std::optional<LzhExtended> extended = LzhExtended{};
    if (level == 0 || level == 1) {
      headerLength = uint64_t{header->at(0)} + 2;
      const uint8_t nameLength = header->at(21);
      if (22 + uint64_t{nameLength} > headerLength) return std::nullopt;
      const auto stored = file.Read(cursor + 22, nameLength);
      if (!stored) return std::nullopt;
      name.assign(stored->begin(), stored->end());
      if (level == 1) {
        // The last two bytes of the base header: the first extended header's size.
        const auto next = file.Read(cursor + headerLength - 2, 2);
        if (!next) return std::nullopt;
        extended = ReadLzhExtended(file, cursor + headerLength, Word16(*next, 0), false);
      }
    } else if (level == 2) {
      headerLength = Word16(*header, 0);
      extended = ReadLzhExtended(file, cursor + 26, Word16(*header, 24), false);
    } else if (level == 3) {
      const auto sizes = file.Read(cursor + 24, 8);
      if (!sizes) return std::nullopt;
      headerLength = Word32(*sizes, 0);
      extended = ReadLzhExtended(file, cursor + 32, Word32(*sizes, 4), true);
    } else {
      return std::nullopt;
    }
    if (!extended) return std::nullopt;
    if (extended->found) name = extended->fileName;
    if (!extended->directory.empty()) {
      std::string path = WithSlashes(extended->directory);
      if (path.back() != '/') path += '/';
      name = path + name;
    }
    if (!directory) {
      const Member member = TakeFileName(WithSlashes(name));
      if (!ListMember(nextSlot, archiveHostName, EntryKind::LzhMember, member)) {
        return std::nullopt;
      }
    }
    // Level 1 counts its extended headers in the compressed size.
    return Step(cursor, headerLength, compressed);
  });
}

void ReadZooDirectory(int& nextSlot, const std::string& archiveHostName) {
  constexpr size_t HeaderTextBytes = 20;
  constexpr std::string_view Mark = "Archive.\x1A";
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  const auto headerBytes = file.Read(0, HeaderTextBytes + 8);
  if (!headerBytes) return;
  std::string headerText(headerBytes->begin(), headerBytes->begin() + HeaderTextBytes);
  headerText.resize(headerText.find('\0') == std::string::npos ? headerText.size()
                                                               : headerText.find('\0'));
  if (!headerText.starts_with("ZOO ") || headerText.find(Mark) == std::string::npos) return;
  if (Word32(*headerBytes, HeaderTextBytes) != ZooMagic) return;
  // Every directory entry names the next one; the last, empty one names none.
  // Entries only ever follow each other forward, so the walk always ends.
  Walk(file, Word32(*headerBytes, HeaderTextBytes + 4), nextSlot,
       [&](uint64_t cursor) -> std::optional<uint64_t> {
         const auto entry = file.Read(cursor, 51);
         if (!entry || Word32(*entry, 0) != ZooMagic) return std::nullopt;
         const uint32_t next = Word32(*entry, 6);
         if (next == 0) return std::nullopt;
         const bool deleted = entry->at(30) != 0;
         if (!deleted) {
           const Member member = TakeName(CleanedField(*entry, 38, CleanedNameBytes));
           if (!ListMember(nextSlot, archiveHostName, EntryKind::ZooMember, member)) {
             return std::nullopt;
           }
         }
         if (next <= cursor) return std::nullopt;
         return next;
       });
}

}  // namespace vext
