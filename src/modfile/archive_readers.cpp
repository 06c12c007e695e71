#include "modfile/archive_readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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

// Path separators of other systems become "/": the "\\" of DOS, and for LHA's
// directory fields also the byte FFh (in other formats an ordinary character).
std::string WithSlashes(std::string name, bool lhaMarks) {
  for (char& ch : name) {
    if (ch == '\\' || (lhaMarks && static_cast<uint8_t>(ch) == 0xFF)) ch = '/';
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

// The part of a stored name that is shown and tested: upper-cased, at most 20
// characters.
std::string Kept(std::string_view shown) {
  return UpperCase(shown.substr(0, KeptNameLength));
}

// The file name of a stored path, the part after the last "/".
std::string_view FileNamePart(std::string_view stored) {
  const size_t slash = stored.rfind('/');
  return slash == std::string_view::npos ? stored : stored.substr(slash + 1);
}

// Lists `member` when it is a module whose stored name can be opened safely;
// false when the walk must end. `kept` is the name as tested.
bool ListMember(int& nextSlot, const std::string& archive, EntryKind kind,
                const ArchiveMember& member, const std::string& kept) {
  if (!member.file || !IsModuleName(kept) || !OpenableMemberName(member.name)) return true;
  std::unique_ptr<FileEntry> entry = NewFileEntry();
  if (!entry) return false;
  entry->fileName.assign(std::string_view(kept).substr(0, ShownNameLength));
  entry->title.assign(archive);
  entry->instrumentCount = 0;
  entry->kind = kind;
  entry->hostName = member.name;
  entry->archiveName = archive;
  return AppendModuleEntry(nextSlot, std::move(entry));
}

// What a walk hands each member to: the member and its name as tested; false
// ends the walk.
using MemberVisit = std::function<bool(const ArchiveMember&, const std::string&)>;

// The common frame: `visit` reads the member at the cursor and returns the
// next cursor, or nullopt when the walk ends.
template <typename Visit>
void Walk(const ArchiveFile& file, uint64_t start, Visit visit) {
  uint64_t cursor = start;
  while (cursor < file.Size()) {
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

// --- The walks ----------------------------------------------------------------
//
// Each walk hands every entry of its archive to `visit`, in the order of the
// archive's directory, with the name as tested: the file name, without the
// folders of the stored path (ARC and ZOO names have none).

// ARJ: `archiveName` must be the name stored in the main header (letter case
// aside); empty skips that test. False when the archive is not one.
bool WalkArj(const ArchiveFile& file, std::string_view archiveName, const MemberVisit& visit) {
  // File types of members that are files: binary and text.
  constexpr uint8_t ArjBinary = 0;
  constexpr uint8_t ArjText = 1;
  constexpr uint8_t Garbled = 0x01;
  constexpr uint8_t Volume = 0x04;
  constexpr uint8_t ExtFile = 0x08;
  const std::optional<ArjHeader> main = ReadArjHeader(file, 0);
  if (!main || main->basic.empty()) return false;
  // The archive's name as stored when it was made; a copy made on DOS may
  // differ from it in letter case only.
  if (!archiveName.empty() &&
      UpperCase(ZeroEnded(main->basic, main->basic[0])) != UpperCase(archiveName)) {
    return false;
  }
  int index = 0;
  Walk(file, main->end, [&](uint64_t cursor) -> std::optional<uint64_t> {
    const std::optional<ArjHeader> header = ReadArjHeader(file, cursor);
    if (!header || header->basic.size() < 24) return std::nullopt;
    const std::vector<uint8_t>& basic = header->basic;
    const uint8_t type = basic[6];
    ArchiveMember member;
    member.name = WithSlashes(ZeroEnded(basic, basic[0]), false);
    member.file = type == ArjBinary || type == ArjText;
    member.headerAt = cursor;
    member.dataAt = header->end;
    member.packedSize = Word32(basic, 12);
    member.size = Word32(basic, 16);
    member.checksum = Word32(basic, 20);
    member.encrypted = (basic[4] & Garbled) != 0;
    member.spansVolumes = (basic[4] & (Volume | ExtFile)) != 0;
    member.index = index++;
    if (!visit(member, Kept(FileNamePart(member.name)))) return std::nullopt;
    return Step(cursor, header->end - cursor, member.packedSize);
  });
  return true;
}

bool WalkArc(const ArchiveFile& file, const MemberVisit& visit) {
  constexpr uint8_t Mark = 0x1A;
  // Method 1 (the oldest stored form) has no original size; methods 2 to 9
  // are ARC's own, 10 and 11 those of PAK; 30 is an ARC 6 directory, stepped
  // over whole; 80h and above are Acorn Spark's, with 12 more header bytes.
  constexpr uint8_t OldStored = 1;
  constexpr uint8_t LastListed = 9;
  constexpr uint8_t LastMethod = 11;
  constexpr uint8_t Directory = 30;
  constexpr uint8_t Spark = 0x80;
  int index = 0;
  Walk(file, 0, [&](uint64_t cursor) -> std::optional<uint64_t> {
    const auto header = file.Read(cursor, 29);
    const auto oldHeader = header ? header : file.Read(cursor, 25);
    if (!oldHeader || oldHeader->at(0) != Mark) return std::nullopt;
    const uint8_t method = oldHeader->at(1);
    uint64_t length = 29;
    if (method == OldStored) {
      length = 25;
    } else if (method >= Spark && (method & 0x7F) >= OldStored && (method & 0x7F) <= LastMethod) {
      length = 41;
    } else if (method == 0 || (method > LastMethod && method != Directory)) {
      return std::nullopt;
    }
    if (length != 25 && !header) return std::nullopt;
    ArchiveMember member;
    member.name = CleanedField(*oldHeader, 2, CleanedNameBytes);
    member.file = method <= LastListed;
    member.headerAt = cursor;
    member.dataAt = cursor + length;
    member.packedSize = Word32(*oldHeader, 15);
    member.size = method == OldStored ? member.packedSize : Word32(*header, 25);
    member.checksum = Word16(*oldHeader, 23);
    member.index = index++;
    if (!visit(member, Kept(member.name))) return std::nullopt;
    return Step(cursor, length, member.packedSize);
  });
  return true;
}

// The ZIP64 extended information of a central directory entry: the fields
// whose 32-bit places hold FFFFFFFFh, in the order size, packed size, offset.
void ReadZip64Fields(const ArchiveFile& file, uint64_t at, uint16_t length, ArchiveMember& member,
                     bool sizeFull, bool packedFull, bool offsetFull) {
  const auto extra = file.Read(at, length);
  if (!extra) return;
  for (size_t field = 0; field + 4 <= extra->size();) {
    const uint16_t id = Word16(*extra, field);
    const size_t size = Word16(*extra, field + 2);
    const size_t end = field + 4 + size;
    if (end > extra->size()) return;
    if (id == 0x0001) {
      size_t value = field + 4;
      const auto take = [&](bool full, uint64_t& into) {
        if (full && value + 8 <= end) {
          into = Word64(*extra, value);
          value += 8;
        }
      };
      take(sizeFull, member.size);
      take(packedFull, member.packedSize);
      take(offsetFull, member.headerAt);
      return;
    }
    field = end;
  }
}

// The fields a local header and a central directory entry share, from the
// "version needed" field at `at` on (4 in a local header, 6 in a central
// entry), and the stored `name`.
ArchiveMember ZipMember(const std::vector<uint8_t>& header, size_t at,
                        const std::vector<uint8_t>& name) {
  constexpr uint16_t Encrypted = 0x0001;
  constexpr uint16_t StrongEncryption = 0x0040;
  ArchiveMember member;
  member.name.assign(name.begin(), name.end());
  member.file = member.name.empty() || member.name.back() != '/';
  member.zipVersionNeeded = Word16(header, at);
  member.zipFlags = Word16(header, at + 2);
  member.zipMethod = Word16(header, at + 4);
  member.zipTime = Word32(header, at + 6);
  member.checksum = Word32(header, at + 10);
  member.packedSize = Word32(header, at + 14);
  member.size = Word32(header, at + 18);
  member.encrypted = (member.zipFlags & (Encrypted | StrongEncryption)) != 0;
  return member;
}

bool WalkZip(const ArchiveFile& file, const MemberVisit& visit) {
  constexpr uint32_t Full = 0xFFFFFFFF;
  const auto first = file.Read(0, 4);
  if (!first || !ZipLocalHeader(*first)) return false;
  int index = 0;
  // The central directory has every member's name, also where a local header
  // has no sizes (they follow the data) or ZIP64 keeps them elsewhere.
  if (const std::optional<uint64_t> central = ZipCentralDirectory(file)) {
    const auto start = file.Read(*central, 4);
    if (start && BytesAre(*start, 0, "PK\x01\x02")) {
      Walk(file, *central, [&](uint64_t cursor) -> std::optional<uint64_t> {
        const auto header = file.Read(cursor, 46);
        if (!header || !BytesAre(*header, 0, "PK\x01\x02")) return std::nullopt;
        const uint16_t nameLength = Word16(*header, 28);
        const uint16_t extraLength = Word16(*header, 30);
        const auto name = file.Read(cursor + 46, nameLength);
        if (!name) return std::nullopt;
        ArchiveMember member = ZipMember(*header, 6, *name);
        member.headerAt = Word32(*header, 42);
        const bool sizeFull = member.size == Full;
        const bool packedFull = member.packedSize == Full;
        const bool offsetFull = member.headerAt == Full;
        if (sizeFull || packedFull || offsetFull) {
          ReadZip64Fields(file, cursor + 46 + nameLength, extraLength, member, sizeFull, packedFull,
                          offsetFull);
        }
        member.index = index++;
        if (!visit(member, Kept(FileNamePart(member.name)))) return std::nullopt;
        return Step(cursor, uint64_t{46} + nameLength + extraLength + Word16(*header, 32), 0);
      });
      return true;
    }
  }
  // No central directory (a cut archive): the local headers, one after another.
  Walk(file, 0, [&](uint64_t cursor) -> std::optional<uint64_t> {
    const auto header = file.Read(cursor, 30);
    if (!header || !ZipLocalHeader(*header)) return std::nullopt;
    const uint16_t nameLength = Word16(*header, 26);
    const uint16_t extraLength = Word16(*header, 28);
    const auto name = file.Read(cursor + 30, nameLength);
    if (!name) return std::nullopt;
    ArchiveMember member = ZipMember(*header, 4, *name);
    member.headerAt = cursor;
    member.dataAt = cursor + 30 + nameLength + extraLength;
    member.index = index++;
    if (!visit(member, Kept(FileNamePart(member.name)))) return std::nullopt;
    return Step(cursor, uint64_t{30} + nameLength + extraLength, member.packedSize);
  });
  return true;
}

bool WalkLzh(const ArchiveFile& file, const MemberVisit& visit) {
  int index = 0;
  Walk(file, 0, [&](uint64_t cursor) -> std::optional<uint64_t> {
    // A zero byte where a header would begin ends the archive.
    const auto header = file.Read(cursor, 26);
    if (!header || header->at(0) == 0 || !BytesAre(*header, 2, "-lh")) return std::nullopt;
    const bool directory = BytesAre(*header, 2, "-lhd-");
    const uint32_t compressed = Word32(*header, 7);
    const uint8_t level = header->at(20);
    std::string name;
    uint64_t headerLength = 0;
    uint32_t checksum = 0;
    std::optional<LzhExtended> extended = LzhExtended{};
    if (level == 0 || level == 1) {
      headerLength = uint64_t{header->at(0)} + 2;
      const uint8_t nameLength = header->at(21);
      if (24 + uint64_t{nameLength} > headerLength) return std::nullopt;
      const auto stored = file.Read(cursor + 22, uint64_t{nameLength} + 2);
      if (!stored) return std::nullopt;
      name.assign(stored->begin(), stored->begin() + nameLength);
      checksum = Word16(*stored, nameLength);
      if (level == 1) {
        // The last two bytes of the base header: the first extended header's size.
        const auto next = file.Read(cursor + headerLength - 2, 2);
        if (!next) return std::nullopt;
        extended = ReadLzhExtended(file, cursor + headerLength, Word16(*next, 0), false);
      }
    } else if (level == 2) {
      headerLength = Word16(*header, 0);
      checksum = Word16(*header, 21);
      extended = ReadLzhExtended(file, cursor + 26, Word16(*header, 24), false);
    } else if (level == 3) {
      const auto sizes = file.Read(cursor + 24, 8);
      if (!sizes) return std::nullopt;
      headerLength = Word32(*sizes, 0);
      checksum = Word16(*header, 21);
      extended = ReadLzhExtended(file, cursor + 32, Word32(*sizes, 4), true);
    } else {
      return std::nullopt;
    }
    if (!extended) return std::nullopt;
    if (extended->found) name = extended->fileName;
    if (!extended->directory.empty()) {
      std::string path = WithSlashes(extended->directory, true);
      if (path.back() != '/') path += '/';
      name = path + name;
    }
    ArchiveMember member;
    member.name = WithSlashes(name, true);
    member.file = !directory;
    member.headerAt = cursor;
    member.dataAt = cursor + headerLength;
    member.packedSize = compressed;
    member.size = Word32(*header, 11);
    member.checksum = checksum;
    member.index = index++;
    if (!visit(member, Kept(FileNamePart(member.name)))) return std::nullopt;
    // Level 1 counts its extended headers in the compressed size.
    return Step(cursor, headerLength, compressed);
  });
  return true;
}

bool WalkZoo(const ArchiveFile& file, const MemberVisit& visit) {
  constexpr size_t HeaderTextBytes = 20;
  constexpr std::string_view Mark = "Archive.\x1A";
  const auto headerBytes = file.Read(0, HeaderTextBytes + 8);
  if (!headerBytes) return false;
  std::string headerText(headerBytes->begin(), headerBytes->begin() + HeaderTextBytes);
  headerText.resize(headerText.find('\0') == std::string::npos ? headerText.size()
                                                               : headerText.find('\0'));
  if (!headerText.starts_with("ZOO ") || headerText.find(Mark) == std::string::npos) return false;
  if (Word32(*headerBytes, HeaderTextBytes) != ZooMagic) return false;
  int index = 0;
  // Every directory entry names the next one; the last, empty one names none.
  // Entries only ever follow each other forward, so the walk always ends.
  Walk(file, Word32(*headerBytes, HeaderTextBytes + 4),
       [&](uint64_t cursor) -> std::optional<uint64_t> {
         const auto entry = file.Read(cursor, 51);
         if (!entry || Word32(*entry, 0) != ZooMagic) return std::nullopt;
         const uint32_t next = Word32(*entry, 6);
         if (next == 0) return std::nullopt;
         ArchiveMember member;
         member.name = CleanedField(*entry, 38, CleanedNameBytes);
         member.file = entry->at(30) == 0;  // not deleted
         member.headerAt = cursor;
         member.dataAt = Word32(*entry, 10);
         member.checksum = Word16(*entry, 18);
         member.size = Word32(*entry, 20);
         member.packedSize = Word32(*entry, 24);
         // The extractor counts only the entries that are not deleted.
         member.index = member.file ? index++ : -1;
         if (!visit(member, Kept(member.name))) return std::nullopt;
         if (next <= cursor) return std::nullopt;
         return next;
       });
  return true;
}

bool WalkArchive(EntryKind kind, const ArchiveFile& file, std::string_view arjName,
                 const MemberVisit& visit) {
  switch (kind) {
    case EntryKind::ArjMember:
      return WalkArj(file, arjName, visit);
    case EntryKind::ArcMember:
      return WalkArc(file, visit);
    case EntryKind::ZipMember:
      return WalkZip(file, visit);
    case EntryKind::LzhMember:
      return WalkLzh(file, visit);
    case EntryKind::ZooMember:
      return WalkZoo(file, visit);
    default:
      return false;
  }
}

// Lists the module members of the archive `archiveHostName` of the current
// directory.
void ListArchive(EntryKind kind, int& nextSlot, const std::string& archiveHostName) {
  const ArchiveFile file(archiveHostName);
  if (!file) return;
  WalkArchive(kind, file, archiveHostName,
              [&](const ArchiveMember& member, const std::string& kept) {
                return ListMember(nextSlot, archiveHostName, kind, member, kept);
              });
}

// The CRC tables: CRC-32 (reflected 0xEDB88320) and ARC's CRC-16 (reflected
// 0xA001).
template <typename Word, Word Polynomial>
constexpr std::array<Word, 256> CrcTable() {
  std::array<Word, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    Word value = static_cast<Word>(n);
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 1) ? static_cast<Word>((value >> 1) ^ Polynomial)
                          : static_cast<Word>(value >> 1);
    }
    table[n] = value;
  }
  return table;
}

constexpr auto Crc32Table = CrcTable<uint32_t, 0xEDB88320u>();
constexpr auto Crc16Table = CrcTable<uint16_t, 0xA001u>();

void PutWord16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutWord32(std::vector<uint8_t>& out, uint32_t value) {
  PutWord16(out, value & 0xFFFF);
  PutWord16(out, value >> 16);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A ZIP archive of the member alone: a local header and a central directory
// entry of its own (no extra fields, sizes in the header, a DOS file), the
// packed data unchanged.
std::optional<std::vector<uint8_t>> OneMemberZip(const ArchiveFile& file,
                                                 const ArchiveMember& member) {
  constexpr uint32_t Full = 0xFFFFFFFF;
  constexpr uint16_t SizesAfterData = 0x0008;
  if (member.size >= Full || member.packedSize >= Full || member.packedSize > file.Size()) {
    return std::nullopt;
  }
  const auto local = file.Read(member.headerAt, 30);
  if (!local || !ZipLocalHeader(*local)) return std::nullopt;
  const uint64_t dataAt = member.headerAt + 30 + Word16(*local, 26) + Word16(*local, 28);
  const auto data = file.Read(dataAt, static_cast<size_t>(member.packedSize));
  if (!data) return std::nullopt;
  const uint16_t flags = member.zipFlags & ~SizesAfterData;
  const std::string name = member.name;
  const auto fields = [&](std::vector<uint8_t>& out) {
    PutWord16(out, member.zipVersionNeeded);
    PutWord16(out, flags);
    PutWord16(out, member.zipMethod);
    PutWord32(out, member.zipTime);
    PutWord32(out, member.checksum);
    PutWord32(out, static_cast<uint32_t>(member.packedSize));
    PutWord32(out, static_cast<uint32_t>(member.size));
    PutWord16(out, static_cast<uint32_t>(name.size()));
    PutWord16(out, 0);
  };
  std::vector<uint8_t> out = {'P', 'K', 3, 4};
  fields(out);
  out.insert(out.end(), name.begin(), name.end());
  Append(out, *data);
  const uint32_t centralAt = static_cast<uint32_t>(out.size());
  const std::vector<uint8_t> central = {'P', 'K', 1, 2, 20, 0};
  Append(out, central);
  fields(out);
  PutWord16(out, 0);     // comment
  PutWord16(out, 0);     // disk
  PutWord16(out, 0);     // internal attributes
  PutWord32(out, 0x20);  // a DOS file with the archive bit
  PutWord32(out, 0);     // its local header
  out.insert(out.end(), name.begin(), name.end());
  const uint32_t centralSize = static_cast<uint32_t>(out.size()) - centralAt;
  const std::vector<uint8_t> end = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0};
  Append(out, end);
  PutWord32(out, centralSize);
  PutWord32(out, centralAt);
  PutWord16(out, 0);
  return out;
}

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
  ListArchive(EntryKind::ArjMember, nextSlot, archiveHostName);
}

void ReadArcDirectory(int& nextSlot, const std::string& archiveHostName) {
  ListArchive(EntryKind::ArcMember, nextSlot, archiveHostName);
}

void ReadZipDirectory(int& nextSlot, const std::string& archiveHostName) {
  ListArchive(EntryKind::ZipMember, nextSlot, archiveHostName);
}

void ReadLzhDirectory(int& nextSlot, const std::string& archiveHostName) {
  ListArchive(EntryKind::LzhMember, nextSlot, archiveHostName);
}

void ReadZooDirectory(int& nextSlot, const std::string& archiveHostName) {
  ListArchive(EntryKind::ZooMember, nextSlot, archiveHostName);
}

std::optional<std::vector<ArchiveMember>> ReadArchiveMembers(EntryKind kind,
                                                             const std::string& path) {
  const ArchiveFile file(path);
  if (!file) return std::nullopt;
  std::vector<ArchiveMember> members;
  if (!WalkArchive(kind, file, {}, [&](const ArchiveMember& member, const std::string&) {
        members.push_back(member);
        return true;
      })) {
    return std::nullopt;
  }
  return members;
}

std::optional<ArchiveMember> FindArchiveMember(const std::vector<ArchiveMember>& members,
                                               std::string_view name) {
  std::optional<ArchiveMember> found;
  for (const ArchiveMember& member : members) {
    if (member.file && member.name == name) found = member;
  }
  return found;
}

std::optional<std::vector<uint8_t>> OneMemberArchive(EntryKind kind, const std::string& path,
                                                     const ArchiveMember& member) {
  const ArchiveFile file(path);
  if (!file) return std::nullopt;
  if (kind == EntryKind::ZipMember) return OneMemberZip(file, member);
  if (kind == EntryKind::ZooMember || member.dataAt < member.headerAt ||
      member.packedSize > file.Size() || member.dataAt + member.packedSize > file.Size()) {
    return std::nullopt;
  }
  const auto headerAndData = file.Read(
      member.headerAt, static_cast<size_t>(member.dataAt - member.headerAt + member.packedSize));
  if (!headerAndData) return std::nullopt;
  std::vector<uint8_t> out;
  if (kind == EntryKind::ArjMember) {
    const std::optional<ArjHeader> main = ReadArjHeader(file, 0);
    if (!main) return std::nullopt;
    const auto mainBytes = file.Read(0, static_cast<size_t>(main->end));
    if (!mainBytes) return std::nullopt;
    out = *mainBytes;
    Append(out, *headerAndData);
    Append(out, {0x60, 0xEA, 0x00, 0x00});
  } else if (kind == EntryKind::ArcMember) {
    out = *headerAndData;
    Append(out, {0x1A, 0x00});
  } else if (kind == EntryKind::LzhMember) {
    out = *headerAndData;
    out.push_back(0x00);
  } else {
    return std::nullopt;
  }
  return out;
}

uint32_t MemberChecksum(EntryKind kind, const std::vector<uint8_t>& contents) {
  if (kind == EntryKind::ZipMember || kind == EntryKind::ArjMember) {
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : contents) crc = Crc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFF;
  }
  uint16_t crc = 0;
  for (const uint8_t byte : contents) {
    crc = static_cast<uint16_t>(Crc16Table[(crc ^ byte) & 0xFF] ^ (crc >> 8));
  }
  return crc;
}

}  // namespace vext
