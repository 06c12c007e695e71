#include "modfile/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/config.h"
#include "core/input.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "modfile/archive_readers.h"
#include "modfile/mod_reader.h"
#include "modfile/sample_import.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"

namespace vext {

std::array<ArchiveReaderRow, 6> ArchiveReaderTable = {{
    {".ARJ", ReadArjDirectory},
    {".ARC", ReadArcDirectory},
    {".ZIP", ReadZipDirectory},
    {".LZH", ReadLzhDirectory},
    {".LHA", ReadLzhDirectory},
    {".ZOO", ReadZooDirectory},
}};

namespace {

constexpr std::string_view DirectoryTitle = "<DIRECTORY>";
constexpr std::string_view DriveTitle = "<DRIVE>";
constexpr std::string_view RootDirectory = "/";
constexpr int ModuleTitleBytes = 20;
constexpr int SampleTitleBytes = 22;
constexpr size_t SignatureOffset = 1080;
// Everything ReadModuleHeader looks at: the title and the signature.
constexpr size_t HeaderBytes = SignatureOffset + 4;

int StatusLine() {
  return ListBottom + 1;
}

// An open file descriptor, closed when the holder goes.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&&) = delete;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }

  explicit operator bool() const { return fd_ >= 0; }

  int get() const { return fd_; }

  // Reads from byte 0 until `bytes` is full or the file ends; the count read,
  // or -1 on an error.
  ssize_t ReadStart(std::span<uint8_t> bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }

  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Opens for reading without ever waiting: a pipe that took the place of a file
// fails its read instead of blocking the search.
constexpr int ReadingFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

FileHandle OpenForReading(const std::string& path) {
  return FileHandle(::open(path.c_str(), ReadingFlags));
}

// What the header holds beyond the title and the instrument count.
enum class HeaderKind { FourChannels, OtherChannels };

// Title and instrument count from the start of an open module file; false when
// not even the title's 20 bytes are there. One read fetches both parts.
bool ReadHeader(FileEntry& entry, const FileHandle& file, HeaderKind* kind = nullptr) {
  std::array<uint8_t, HeaderBytes> header{};
  const ssize_t got = file.ReadStart(header);
  const auto& s = header;
  const bool signature = got == static_cast<ssize_t>(HeaderBytes);
  if (kind) {
    *kind = signature && OtherChannelSignature(std::span<const uint8_t, 4>(&s[SignatureOffset], 4))
                ? HeaderKind::OtherChannels
                : HeaderKind::FourChannels;
  }
  const size_t at = SignatureOffset;
  const bool marked =
      signature && ((s[at] == 'F' && s[at + 1] == 'L' && s[at + 2] == 'T' && s[at + 3] == '4') ||
                    (s[at] == 'M' && s[at + 1] == '.'));
  entry.instrumentCount = marked ? 31 : 15;
  if (got < ModuleTitleBytes) return false;
  static_assert(decltype(entry.title)::capacity == ModuleTitleBytes);
  std::copy_n(header.begin(), ModuleTitleBytes, entry.title.chars.begin());
  CleanText(entry.title);
  return true;
}

enum class FoundKind { Directory, File, Other };

// The entries of the current directory, one by one, with what each is.
class DirectoryWalk {
 public:
  DirectoryWalk() : dir_(::opendir("."), &::closedir) {}

  // The next entry's name; null at the end of the directory or on an error.
  const char* Next() {
    if (!dir_) return nullptr;
    entry_ = ::readdir(dir_.get());
    statState_ = StatState::NotYet;
    return entry_ ? entry_->d_name : nullptr;
  }

  // What the entry is, following symbolic links; Other when the link leads
  // nowhere or it is neither a directory nor a regular file.
  FoundKind Kind() {
    switch (entry_->d_type) {
      case DT_DIR:
        return FoundKind::Directory;
      case DT_REG:
        return FoundKind::File;
      case DT_LNK:
      case DT_UNKNOWN:
        break;
      default:
        return FoundKind::Other;
    }
    if (!Stat()) return FoundKind::Other;
    if (S_ISDIR(stat_.st_mode)) return FoundKind::Directory;
    return S_ISREG(stat_.st_mode) ? FoundKind::File : FoundKind::Other;
  }

  // Read-only as IsReadOnly understands it: the permission bits give nobody
  // write permission. A file the user may read but not write is not read-only.
  bool ReadOnly() {
    if (!Stat()) return true;
    return (stat_.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  }

  // The entry opened for reading when it is a regular file the user may read
  // that is not read-only; an empty handle otherwise. The open file's own
  // status answers, without another look-up of the name.
  FileHandle OpenListedFile() {
    FileHandle file(::openat(DirFd(), entry_->d_name, ReadingFlags));
    if (!file) return file;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return FileHandle(-1);
    }
    return file;
  }

 private:
  enum class StatState { NotYet, Done, Failed };

  int DirFd() const { return ::dirfd(dir_.get()); }

  bool Stat() {
    if (statState_ == StatState::NotYet) {
      statState_ =
          ::fstatat(DirFd(), entry_->d_name, &stat_, 0) == 0 ? StatState::Done : StatState::Failed;
    }
    return statState_ == StatState::Done;
  }

  std::unique_ptr<DIR, int (*)(DIR*)> dir_;
  dirent* entry_ = nullptr;
  struct stat stat_ {};
  StatState statState_ = StatState::NotYet;
};

bool Hidden(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

// The extension with its ".", from the last "."; empty when there is none.
std::string_view Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

char UpperLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares with an upper-case `pattern`, ignoring the case of letters.
bool EqualsIgnoringCase(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (UpperLetter(text[i]) != pattern[i]) return false;
  }
  return true;
}

bool ModuleExtension(std::string_view extension) {
  return EqualsIgnoringCase(extension, ".MOD") || EqualsIgnoringCase(extension, ".NST");
}

bool HasArchiveReader(std::string_view extension) {
  for (const ArchiveReaderRow& row : ArchiveReaderTable) {
    if (row.reader && EqualsIgnoringCase(extension, row.extension)) return true;
  }
  return false;
}

template <size_t N>
std::string_view View(const FixedText<N>& field) {
  const size_t n = field.length < N ? field.length : N;
  return std::string_view(reinterpret_cast<const char*>(field.chars.data()), n);
}

// Compares two titles upper-cased (letters a-z only), bytewise: below 0 when
// `a` comes first, 0 when they are equal, above 0 when `b` comes first.
template <size_t N>
int CompareUpperCased(const FixedText<N>& a, const FixedText<N>& b) {
  const std::string_view x = View(a);
  const std::string_view y = View(b);
  const size_t n = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < n; ++i) {
    const auto cx = static_cast<uint8_t>(UpperLetter(x[i]));
    const auto cy = static_cast<uint8_t>(UpperLetter(y[i]));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

// Rules 1 to 4 of both compares: directories first, drives last. Empty when
// both entries are of the same group.
std::optional<bool> CompareGroups(EntryKind earlier, EntryKind later) {
  const bool earlierDrive = earlier == EntryKind::Drive;
  const bool laterDrive = later == EntryKind::Drive;
  const bool earlierDirectory = earlier == EntryKind::Directory;
  const bool laterDirectory = later == EntryKind::Directory;
  if (laterDrive && !earlierDrive) return false;
  if (earlierDrive && !laterDrive) return true;
  if (laterDirectory && !earlierDirectory) return true;
  if (earlierDirectory && !laterDirectory) return false;
  return std::nullopt;
}

// Whether `later` comes before `earlier` by name.
template <typename Entry>
bool NameBefore(const Entry& earlier, const Entry& later) {
  const int names = View(later.fileName).compare(View(earlier.fileName));
  if (names != 0) return names < 0;
  return later.hostName < earlier.hostName;
}

template <typename Entry>
void FillDrive(Entry& entry, const std::string& drive) {
  entry.fileName.assign(ShownFileName(drive));
  entry.hostName = drive;
  entry.title.assign(DriveTitle);
  entry.kind = EntryKind::Drive;
}

bool AddModuleDrive(int& nextSlot, const std::string& drive) {
  std::unique_ptr<FileEntry> entry = NewFileEntry();
  if (!entry) return false;
  FillDrive(*entry, drive);
  entry->instrumentCount = 0;
  return AppendModuleEntry(nextSlot, std::move(entry));
}

bool AppendSampleEntry(int& nextSlot, std::unique_ptr<SampleEntry> entry) {
  SampleList.push_back(std::move(entry));
  nextSlot = SampleCount() + 1;
  return true;
}

bool AddSampleDrive(int& nextSlot, const std::string& drive) {
  std::unique_ptr<SampleEntry> entry = NewSampleEntry();
  if (!entry) return false;
  FillDrive(*entry, drive);
  return AppendSampleEntry(nextSlot, std::move(entry));
}

bool AddSampleDirectoryEntry(int& nextSlot, const std::string& hostName) {
  std::unique_ptr<SampleEntry> entry = NewSampleEntry();
  if (!entry) return false;
  entry->fileName.assign(ShownFileName(hostName));
  entry->hostName = hostName;
  entry->title.assign(DirectoryTitle);
  entry->kind = EntryKind::Directory;
  return AppendSampleEntry(nextSlot, std::move(entry));
}

// A module file of the current directory, open; false when the search must end
// because there is no memory for its entry. A file whose title cannot be read
// is left out, and so is a MOD-like file for another channel count than four
// (it is no 15-instrument module, whatever its extension).
bool AddModuleFile(int& nextSlot, std::string_view hostName, FileHandle& file) {
  std::unique_ptr<FileEntry> entry = NewFileEntry();
  if (!entry) return false;
  entry->hostName = std::string(hostName);
  entry->fileName.assign(ShownFileName(entry->hostName));
  entry->kind = EntryKind::Module;
  HeaderKind kind = HeaderKind::FourChannels;
  if (ReadHeader(*entry, file, &kind) && file.Close() && kind == HeaderKind::FourChannels) {
    AppendModuleEntry(nextSlot, std::move(entry));
  }
  return true;
}

// Members of one archive from `first` (0-based) on that share their name with a
// later member go: the archivers extract every member of a name in turn, so
// the last one is what opening the name gives.
void DropRepeatedMembers(size_t first) {
  std::unordered_map<std::string, size_t> last;
  for (size_t i = first; i < ModuleList.size(); ++i) last[ModuleList[i]->hostName] = i;
  size_t kept = first;
  for (size_t i = first; i < ModuleList.size(); ++i) {
    if (last[ModuleList[i]->hostName] == i) std::swap(ModuleList[kept++], ModuleList[i]);
  }
  ModuleList.resize(kept);
}

void ReadArchive(int& nextSlot, const std::string& hostName, std::string_view extension) {
  for (const ArchiveReaderRow& row : ArchiveReaderTable) {
    if (!row.reader || !EqualsIgnoringCase(extension, row.extension)) continue;
    const size_t first = ModuleList.size();
    row.reader(nextSlot, hostName);
    if (ModuleList.size() > first) DropRepeatedMembers(first);
    nextSlot = ModuleCount() + 1;
  }
}

// One entry of the current directory for the module list; false when the
// enumeration must end.
bool ExamineModuleCandidate(DirectoryWalk& walk, const char* found, int& nextSlot) {
  const std::string_view name(found);
  if (Hidden(name)) return true;
  const FoundKind kind = walk.Kind();
  if (kind == FoundKind::Directory) return AddDirectoryEntry(nextSlot, std::string(name));
  const std::string_view extension = Extension(name);
  const bool module = ModuleExtension(extension);
  const bool archive = !module && Config.listArchives != 0 && HasArchiveReader(extension);
  if (!module && !archive) return true;
  if (kind != FoundKind::File) return true;
  if (module) {
    FileHandle file = walk.OpenListedFile();
    return !file || AddModuleFile(nextSlot, name, file);
  }
  if (walk.ReadOnly()) return true;
  ReadArchive(nextSlot, std::string(name), extension);
  return true;
}

bool ReadSampleTitle(SampleEntry& entry) {
  FileHandle file = OpenForReading(entry.hostName);
  if (!file) return false;
  std::array<uint8_t, SampleTitleBytes> bytes{};
  if (file.ReadStart(bytes) != static_cast<ssize_t>(bytes.size()) || !file.Close()) return false;
  static_assert(decltype(entry.title)::capacity == SampleTitleBytes);
  entry.title.chars = bytes;
  CleanText(entry.title);
  return true;
}

// One entry of the SampleDirectory (the current directory meanwhile); false
// when the enumeration must end.
bool ExamineSampleCandidate(DirectoryWalk& walk, const char* found, int& nextSlot) {
  const std::string_view name(found);
  if (Hidden(name)) return true;
  const FoundKind kind = walk.Kind();
  if (kind == FoundKind::Directory) return AddSampleDirectoryEntry(nextSlot, std::string(name));
  const SampleFileKind sampleKind = SampleFileKindOf(name);
  if (kind != FoundKind::File || sampleKind == SampleFileKind::None) return true;
  std::unique_ptr<SampleEntry> entry = NewSampleEntry();
  if (!entry) return false;
  entry->hostName = std::string(name);
  entry->fileName.assign(ShownFileName(entry->hostName));
  entry->kind = EntryKind::Module;
  if (sampleKind == SampleFileKind::Smp) {
    if (ReadSampleTitle(*entry)) AppendSampleEntry(nextSlot, std::move(entry));
    return true;
  }
  // A sound file of another program: its own name, else its file name.
  if (const std::optional<std::string> title = SoundTitle(entry->hostName, sampleKind)) {
    entry->title.assign(title->substr(0, SampleTitleBytes));
    CleanText(entry->title);
    AppendSampleEntry(nextSlot, std::move(entry));
  }
  return true;
}

// The message of a search that ran out of memory for its entries: the list
// holds what was found until then.
std::string ListFullMessage(int listed) {
  return "Not enough memory: " + std::to_string(listed) + " entries listed";
}

void WriteStatus(std::string_view text) {
  SetTextAttribute(ListColour);
  GoToXY(SearchMessageColumn, StatusLine());
  WriteText(text);
}

}  // namespace

void SearchSpinner::Advance() {
  if (position < 1 || position > static_cast<int>(Chars.size())) position = 1;
  GoToXY(SearchSpinnerColumn, StatusLine());
  WriteChar(Chars[static_cast<size_t>(position - 1)]);
  position = position % static_cast<int>(Chars.size()) + 1;
  PresentIfDue();
}

bool AppendModuleEntry(int& nextSlot, std::unique_ptr<FileEntry> entry) {
  if (!entry) return false;
  ModuleList.push_back(std::move(entry));
  nextSlot = ModuleCount() + 1;
  return true;
}

bool AddDirectoryEntry(int& nextSlot, const std::string& hostName) {
  std::unique_ptr<FileEntry> entry = NewFileEntry();
  if (!entry) return false;
  entry->fileName.assign(ShownFileName(hostName));
  entry->hostName = hostName;
  entry->title.assign(DirectoryTitle);
  entry->instrumentCount = 0;
  entry->kind = EntryKind::Directory;
  return AppendModuleEntry(nextSlot, std::move(entry));
}

bool ReadModuleHeader(int slot, bool fromWorkDirectory) {
  FileEntry& entry = ModuleSlot(slot);
  const std::string path =
      fromWorkDirectory ? JoinPath(MemberDirectory, entry.hostName) : entry.hostName;
  FileHandle file = OpenForReading(path);
  if (!file) {
    entry.instrumentCount = 15;
    return false;
  }
  return ReadHeader(entry, file) && file.Close();
}

void SearchModules() {
  FreeModuleList();
  WriteStatus(SearchMessage);
  int nextSlot = 1;
  for (const std::string& drive : DriveTable) {
    if (!AddModuleDrive(nextSlot, drive)) break;
  }
  SearchSpinner spinner;
  if (CurrentDirectory() != RootDirectory) {
    AddDirectoryEntry(nextSlot, ".");
    AddDirectoryEntry(nextSlot, "..");
  }
  bool full = false;
  {
    DirectoryWalk walk;
    while (const char* found = walk.Next()) {
      spinner.Advance();
      if (!ExamineModuleCandidate(walk, found, nextSlot)) {
        full = true;
        break;
      }
    }
  }
  SortEntries(ModuleList, CompareModuleEntries);
  WriteStatus(std::string(SearchMessage.size(), ' '));
  if (full) ShowError(ListFullMessage(ModuleCount()));
}

std::vector<std::string> ReadableFileNames() {
  std::vector<std::string> names;
  DirectoryWalk walk;
  while (const char* found = walk.Next()) {
    if (Hidden(found) || walk.Kind() != FoundKind::File) continue;
    if (::access(found, R_OK) == 0) names.emplace_back(found);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsArchiveName(std::string_view name) {
  return HasArchiveReader(Extension(name));
}

bool IsModuleFileName(std::string_view name) {
  return ModuleExtension(Extension(name));
}

void SearchSamples() {
  FreeSampleList();
  const std::string remembered = CurrentDirectory();
  if (!ChangeDirectory(SampleDirectory)) return;
  int nextSlot = 1;
  for (const std::string& drive : DriveTable) {
    if (!AddSampleDrive(nextSlot, drive)) break;
  }
  if (SampleDirectory != RootDirectory) {
    AddSampleDirectoryEntry(nextSlot, ".");
    AddSampleDirectoryEntry(nextSlot, "..");
  }
  bool full = false;
  {
    DirectoryWalk walk;
    while (const char* found = walk.Next()) {
      if (!ExamineSampleCandidate(walk, found, nextSlot)) {
        full = true;
        break;
      }
    }
  }
  SortEntries(SampleList, CompareSampleEntries);
  if (full) ShowError(ListFullMessage(SampleCount()));
  if (remembered.empty() || !ChangeDirectory(remembered)) FreeSampleList();
}

bool CompareModuleEntries(const FileEntry& earlier, const FileEntry& later) {
  if (const std::optional<bool> group = CompareGroups(earlier.kind, later.kind)) return *group;
  // By title unless sorted by name; equal titles (ignoring case) go by name.
  if (Config.sortOrder != 1) {
    const int titles = CompareUpperCased(earlier.title, later.title);
    if (titles != 0) return titles > 0;
  }
  return NameBefore(earlier, later);
}

bool CompareSampleEntries(const SampleEntry& earlier, const SampleEntry& later) {
  if (const std::optional<bool> group = CompareGroups(earlier.kind, later.kind)) return *group;
  return NameBefore(earlier, later);
}

}  // namespace vext
