#include "browser/archiver_runs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <tuple>

#include "core/module.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "modfile/archive_readers.h"
#include "modfile/mod_reader.h"
#include "modfile/search.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"

namespace vext {

// Extraction never names a member: the extractor gets an archive of the
// member alone (OneMemberArchive), or for ZOO the member's index. A store
// names the member as a path below the store's directory ("./" first where
// the archiver would take a leading "-" as an option), with wildcards off.
// arj always matches names as patterns, also against the members it
// replaces: it packs the member alone into a new archive (the name's wildcard
// characters as "?", the directory holding nothing else they could match),
// and that member takes the old one's place.
const std::array<ArchiverRow, 5> ArchiverTable = {{
    {EntryKind::ArjMember,
     "arj",
     {"e", "-y"},
     "arj",
     {"a", "-y"},
     "Unable to extract file from ARJ",
     "Unable to store file in ARJ",
     StoreName::PackedAlone},
    // arc 5.21 unsqueezes wrongly (its CRC check then fails) what it squeezed
    // itself, so it stores without packing ("as"); nomarch reads every ARC
    // method. -U keeps the stored name's case.
    {EntryKind::ArcMember,
     "nomarch",
     {"-U"},
     "arc",
     {"as"},
     "Unable to extract file from ARC",
     "Unable to store file in ARC",
     StoreName::Path},
    {EntryKind::ZipMember,
     "unzip",
     {"-o", "-q"},
     "zip",
     {"-q", "-nw"},
     "Unable to extract file from ZIP",
     "Unable to store file in ZIP",
     StoreName::Path},
    // jlha takes every word after the archive as a file name, and keeps a
    // "./" in the stored name.
    {EntryKind::LzhMember,
     "lhasa",
     {"xqf"},
     "jlha",
     {"a"},
     "Unable to extract file from LZH",
     "Unable to store file in LZH",
     StoreName::Plain},
    {EntryKind::ZooMember,
     "unar",
     {"-q", "-f", "-D", "-i"},
     "",
     {},
     "Unable to extract file from ZOO",
     "Unable to store file in ZOO",
     StoreName::Plain},
}};

namespace {

namespace fs = std::filesystem;

constexpr std::string_view ExtractMessage = "Extracting file - please wait...";
constexpr std::string_view StoreMessage = "Storing file - please wait...";
constexpr int BusyCentre = 56;
constexpr int BusyClearColumn = 36;
constexpr int BusyClearWidth = 40;
constexpr int SpinnerTicks = 2;
constexpr std::string_view ArchiveCopyStem = "VEXTARC";
constexpr std::string_view MemberArchiveStem = "member";
static_assert(LargestMemberBytes > LargestModuleFile);

// Which file an archive is, and as what: a store goes ahead only while the
// archive is still the one its member was extracted from.
struct ArchiveStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  bool operator==(const ArchiveStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

ArchiveStamp StampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// What lives from an extraction to the end of the run.
struct ArchiverRunState {
  std::string savedArchiveName;
  // The archive as the member was extracted from it: which file, and its
  // members.
  ArchiveStamp archive;
  std::vector<ArchiveMember> members;
  ArchiveMember member;  // the one extracted
  // Why the last run failed, when more can be said than the row's message;
  // `failureReplaces`: the text is the whole message.
  std::string failure;
  bool failureReplaces = false;
  // The run's private directory (see BeginRun), empty between runs.
  std::string privateDirectory;
  // The marker file, held open and locked while the run lives, so that a
  // second program sees the run is not a leftover.
  int lockFd = -1;
};

struct BusySpinnerState {
  int position = 1;
  int ticks = SpinnerTicks;
  int column = 1;
  int row = 1;
  uint8_t colour = 0x07;
  int handler = -1;
};

ArchiverRunState RunState;
BusySpinnerState Spinner;

// The directory copies live in: the WorkDirectory, or the current directory.
std::string WorkRoot() {
  return WorkDirectory.empty() ? CurrentDirectory() : WorkDirectory;
}

std::string InWork(std::string_view name) {
  return JoinPath(WorkRoot(), std::string(name));
}

// Where private directories go when the WorkDirectory cannot take one.
std::string FallbackRoot() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return runtime;
  }
  if (const char* temporary = std::getenv("TMPDIR"); temporary && temporary[0] == '/') {
    return temporary;
  }
  return "/tmp";
}

// A file descriptor, closed when it goes.
struct Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  const int fd;
};

// A directory of its own for one step of a run, removed with everything in it.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& parent) {
    std::string pattern = JoinPath(parent, "scratchXXXXXX");
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string MarkerPath(const std::string& run) {
  return JoinPath(run, std::string(RunMarkerName));
}
std::string OriginalPath(const std::string& run) {
  return JoinPath(run, std::string(RunOriginalName));
}
std::string CopiesPath(const std::string& run) {
  return JoinPath(run, std::string(RunCopiesName));
}
std::string StoringPath(const std::string& run) {
  return JoinPath(run, std::string(RunStoringName));
}

// The device and inode of a file, as text: a replaced file is another inode.
std::vector<uint8_t> FileIdentity(const struct stat& info) {
  const std::string text = std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + "\n";
  return {text.begin(), text.end()};
}

// True when a run killed while it stored had already replaced `archive`.
bool StoreCompleted(const std::string& run, const std::string& archive) {
  const std::optional<std::vector<uint8_t>> before = ReadFileBytes(StoringPath(run));
  struct stat now {};
  return before && ::stat(archive.c_str(), &now) == 0 && *before != FileIdentity(now);
}

// Removes a run's private directory: the work copy first, the marker last, so
// that a directory a kill leaves half removed is still known as the program's
// own, and never holds a work copy without the member as extracted.
void RemoveRunDirectory(const std::string& run) {
  std::error_code ec;
  fs::remove_all(CopiesPath(run), ec);
  std::vector<fs::path> rest;
  for (fs::directory_iterator it(run, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != RunMarkerName) rest.push_back(it->path());
  }
  for (const fs::path& path : rest) fs::remove_all(path, ec);
  ::unlink(MarkerPath(run).c_str());
  ::rmdir(run.c_str());
}

void EndRun() {
  if (!RunState.privateDirectory.empty()) RemoveRunDirectory(RunState.privateDirectory);
  if (RunState.lockFd >= 0) ::close(RunState.lockFd);
  RunState.lockFd = -1;
  RunState.privateDirectory.clear();
  MemberDirectory.clear();
}

// Makes the run's private directory for `entry`: in the WorkDirectory, or where
// the user cannot write there, in the fallback root. It holds the marker (the
// archive and the member, locked while the run lives), the member as extracted
// and the directory of the work copy, which becomes the MemberDirectory.
bool BeginRun(const FileEntry& entry, const std::string& archivePath) {
  EndRun();
  std::string run;
  for (const std::string& root : {WorkRoot(), FallbackRoot()}) {
    std::string pattern = JoinPath(root, std::string(RunDirectoryPrefix) + "XXXXXX");
    if (::mkdtemp(pattern.data()) != nullptr) {
      run = pattern;
      break;
    }
  }
  if (run.empty()) return false;
  RunState.privateDirectory = run;
  const std::string marker = MarkerPath(run);
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    EndRun();
    return false;
  }
  RunState.lockFd = fd;
  const std::string text = std::string(RunMarkerText) + "\n" + archivePath + "\n" + entry.hostName +
                           "\n" + WorkRoot() + "\n";
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::mkdir(CopiesPath(run).c_str(), 0700) != 0) {
    EndRun();
    return false;
  }
  MemberDirectory = CopiesPath(run);
  return true;
}

// Ends an archiver when Esc is typed, or when the program is asked to end
// (SIGTERM, SIGHUP) while it runs. A request that came before it started
// (the store when the program ends) lets it run its grace time first, so that
// leaving stores the member as it always does.
std::function<bool()> ArchiverCancel() {
  const bool quitBefore = QuitRequested();
  const Micros started = Now();
  return [quitBefore, started] {
    const bool quit = QuitRequested() && (!quitBefore || Now() >= started + ChildGraceMicros);
    return TakeWaitingKey(KeyEsc) || quit;
  };
}

// Runs an archiver in `directory`; its temporary files go there too.
ChildResult RunArchiverProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& directory, uint64_t fileSizeLimit) {
  ChildRun run;
  run.program = program;
  run.args = args;
  run.directory = directory;
  for (const char* name : {"TMPDIR=", "TMP=", "TEMP=", "ARCTEMP="}) {
    run.environment.push_back(name + directory);
  }
  run.fileSizeLimit = fileSizeLimit;
  return RunChildProcess(run, ArchiverCancel());
}

void Fail(std::string reason, bool replaces = false) {
  RunState.failure = std::move(reason);
  RunState.failureReplaces = replaces;
}

// The regular files below `directory` (symbolic links are not followed).
std::vector<fs::path> RegularFiles(const std::string& directory) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    if (it->is_regular_file(ec)) found.push_back(it->path());
  }
  return found;
}

// Makes the directories of `name`'s directory part below `root`; the ones made
// are added to `made`. False when a part exists and is not a real directory.
bool MakeParents(const std::string& root, std::string_view name, std::vector<std::string>* made) {
  size_t slash = name.find('/');
  while (slash != std::string_view::npos) {
    const std::string directory = JoinPath(root, std::string(name.substr(0, slash)));
    struct stat info {};
    if (::lstat(directory.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return false;
    } else if (::mkdir(directory.c_str(), 0777) == 0) {
      if (made) made->push_back(directory);
    } else {
      return false;
    }
    slash = name.find('/', slash + 1);
  }
  return true;
}

// Puts a copy of `source` (the work copy of member `hostName`) into the
// WorkDirectory under a name not in use yet: the member's file name with a
// number ("SONG1.MOD"); a hard link never takes a name that exists. Where the
// WorkDirectory cannot take it, the copy goes to the rescue directory. The name
// (or the rescue copy's path), empty when it could not be kept.
std::string KeepCopy(const std::string& source, const std::string& hostName) {
  const std::string base = hostName.substr(hostName.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : base.substr(dot);
  for (int number = 1; number < 10000; ++number) {
    const std::string name = stem + std::to_string(number) + extension;
    if (::link(source.c_str(), InWork(name).c_str()) == 0) return name;
    if (errno != EEXIST) break;
  }
  const std::optional<std::vector<uint8_t>> bytes = ReadFileBytes(source);
  std::string name;
  if (!bytes) return {};
  std::error_code ec;
  fs::create_directories(RescueDirectory(), ec);
  if (WriteNewFile(RescueDirectory(), stem, extension, *bytes, &name) != 0) return {};
  return JoinPath(RescueDirectory(), name);
}

// A private directory left by a run that was killed: a work copy that differs
// from the member as extracted is kept (KeepCopy), then the directory goes.
// Directories that are not the program's own, or belong to a run still alive,
// stay. What to tell the user, or empty.
std::string RecoverRun(const std::string& run, bool fallback) {
  struct stat info {};
  if (::lstat(run.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return {};
  }
  const Descriptor marker(::open(MarkerPath(run).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (marker.fd < 0) {
    // A run killed before its marker was made left an empty directory.
    if (errno == ENOENT) ::rmdir(run.c_str());
    return {};
  }
  // A run still alive holds the lock.
  if (::flock(marker.fd, LOCK_EX | LOCK_NB) != 0) return {};
  std::string text(4096, '\0');
  const ssize_t got = ::read(marker.fd, text.data(), text.size());
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 4 || lines[0] != RunMarkerText) {
    // A run killed while its marker was being written: nothing but the start
    // of the marker in its directory.
    const std::string begun = std::string(RunMarkerText) + "\n";
    const bool markerBegun = text.size() <= begun.size()
                                 ? begun.compare(0, text.size(), text) == 0
                                 : text.compare(0, begun.size(), begun) == 0;
    std::error_code ec;
    const bool markerOnly =
        std::distance(fs::directory_iterator(run, ec), fs::directory_iterator()) == 1 && !ec;
    if (markerBegun && markerOnly) {
      ::unlink(MarkerPath(run).c_str());
      ::rmdir(run.c_str());
    }
    return {};
  }
  // In the fallback place, only the runs of this WorkDirectory.
  if (fallback && lines[3] != WorkRoot()) return {};
  const std::string& archive = lines[1];
  const std::string& member = lines[2];
  std::string message;
  const std::string copy = JoinPath(CopiesPath(run), member);
  if (OpenableMemberName(member)) {
    const auto changed = ReadFileBytes(copy);
    const auto original = ReadFileBytes(OriginalPath(run));
    if (changed && (!original || *changed != *original) && !StoreCompleted(run, archive)) {
      const std::string kept = KeepCopy(copy, member);
      const std::string archiveName = archive.substr(archive.rfind('/') + 1);
      message = member + " of " + archiveName + " was not stored back: " +
                (kept.empty() ? std::string("the copy is in ") + run : "kept as " + kept);
      // Nothing else holds the changes: the directory stays.
      if (kept.empty()) return message;
    }
  }
  RemoveRunDirectory(run);
  return message;
}

// The name a store gives the archiver for the member `name`.
std::string StoreArgument(StoreName how, const std::string& name) {
  if (how == StoreName::Plain) return name;
  std::string path = "./" + name;
  if (how == StoreName::PackedAlone) {
    for (char& ch : path) {
      if (std::string_view("*?[]{}").find(ch) != std::string_view::npos) ch = '?';
    }
  }
  return path;
}

// The type's own extension for a copy of an archive, which some archivers
// need to know it.
std::string_view TypeExtension(EntryKind kind) {
  switch (kind) {
    case EntryKind::ArjMember:
      return ".ARJ";
    case EntryKind::ArcMember:
      return ".ARC";
    case EntryKind::ZipMember:
      return ".ZIP";
    case EntryKind::LzhMember:
      return ".LZH";
    default:
      return ".ZOO";
  }
}

// Extracts exactly the member of `entry` into the run's private directory
// under its stored name, and keeps it as extracted beside it.
bool Extract(const std::string& program, const std::vector<std::string>& words,
             const FileEntry& entry, const std::string& archivePath) {
  const std::string& run = RunState.privateDirectory;
  struct stat archiveInfo {};
  if (::stat(archivePath.c_str(), &archiveInfo) != 0) return false;
  std::optional<std::vector<ArchiveMember>> members = ReadArchiveMembers(entry.kind, archivePath);
  if (!members) return false;
  const std::optional<ArchiveMember> member = FindArchiveMember(*members, entry.hostName);
  if (!member || member->encrypted) return false;
  if (member->spansVolumes) {
    Fail("it continues on another volume");
    return false;
  }
  if (member->size > LargestMemberBytes || member->packedSize > LargestMemberBytes) {
    Fail("larger than a module can be");
    return false;
  }
  RunState.archive = StampOf(archiveInfo);
  RunState.members = std::move(*members);
  RunState.member = *member;

  std::vector<std::string> args = words;
  if (entry.kind == EntryKind::ZooMember) {
    if (member->index < 0) return false;
    args.push_back(archivePath);
    args.push_back(std::to_string(member->index));
  } else {
    const std::optional<std::vector<uint8_t>> alone =
        OneMemberArchive(entry.kind, archivePath, *member);
    const std::string alonePath =
        JoinPath(run, std::string(MemberArchiveStem) + std::string(TypeExtension(entry.kind)));
    if (!alone || ReplaceFile(alonePath, *alone) != 0) return false;
    args.push_back(alonePath);
  }
  ScratchDirectory scratch(run);
  if (!scratch.Made()) return false;
  const ChildResult result = RunArchiverProgram(program, args, scratch.Path(), LargestMemberBytes);
  if (result.end == ChildEnd::TooLarge) {
    Fail("larger than a module can be");
    return false;
  }
  if (!result.Succeeded()) return false;
  // Archivers that report success for a member they do not have write nothing.
  const std::vector<fs::path> files = RegularFiles(scratch.Path());
  if (files.size() != 1) return false;
  // Exactly the member the entry names: its size and checksum as declared.
  const std::optional<std::vector<uint8_t>> contents = ReadFileBytes(files.front().string());
  if (!contents || contents->size() != member->size ||
      MemberChecksum(entry.kind, *contents) != member->checksum) {
    return false;
  }
  const std::string copy = JoinPath(MemberDirectory, entry.hostName);
  // The member as extracted first: a work copy never exists without it.
  std::error_code ec;
  return fs::copy_file(files.front(), OriginalPath(run), ec) &&
         MakeParents(MemberDirectory, entry.hostName, nullptr) &&
         ::rename(files.front().c_str(), copy.c_str()) == 0;
}

// The file members of an archive as a store must leave them: name, size and
// checksum, in one order.
using MemberKey = std::tuple<std::string, uint64_t, uint32_t>;
std::vector<MemberKey> FileMembers(const std::vector<ArchiveMember>& members) {
  std::vector<MemberKey> keys;
  for (const ArchiveMember& member : members) {
    if (member.file) keys.emplace_back(member.name, member.size, member.checksum);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// True when the archive at `stored`, read back, holds the members the run's
// archive held, the extracted one replaced by `contents`.
bool StoredAsExpected(EntryKind kind, const std::string& stored,
                      const std::vector<uint8_t>& contents) {
  const std::optional<std::vector<ArchiveMember>> after = ReadArchiveMembers(kind, stored);
  if (!after) return false;
  std::vector<ArchiveMember> expected;
  for (const ArchiveMember& member : RunState.members) {
    if (member.headerAt != RunState.member.headerAt) expected.push_back(member);
  }
  ArchiveMember edited;
  edited.name = RunState.member.name;
  edited.size = contents.size();
  edited.checksum = MemberChecksum(kind, contents);
  expected.push_back(edited);
  return FileMembers(*after) == FileMembers(expected);
}

// For archivers that find the member to replace by a pattern (arj): the
// member is packed alone into a new archive at `packed`, and its header and
// data take the old member's place in the archive's bytes `archive`.
std::optional<std::vector<uint8_t>> PutInPlace(EntryKind kind, const std::vector<uint8_t>& archive,
                                               const std::string& packed) {
  const std::optional<std::vector<ArchiveMember>> alone = ReadArchiveMembers(kind, packed);
  const std::optional<std::vector<uint8_t>> packedBytes = ReadFileBytes(packed);
  const ArchiveMember& old = RunState.member;
  if (!alone || !packedBytes || alone->size() != 1 || !alone->front().file ||
      alone->front().name != old.name || old.dataAt + old.packedSize > archive.size()) {
    return std::nullopt;
  }
  const ArchiveMember& member = alone->front();
  const uint64_t end = member.dataAt + member.packedSize;
  if (end > packedBytes->size()) return std::nullopt;
  const auto at = [](const std::vector<uint8_t>& bytes, uint64_t offset) {
    return bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  };
  std::vector<uint8_t> result(archive.begin(), at(archive, old.headerAt));
  result.insert(result.end(), at(*packedBytes, member.headerAt), at(*packedBytes, end));
  result.insert(result.end(), at(archive, old.dataAt + old.packedSize), archive.end());
  return result;
}

// The archive, open and locked for one store at a time: Esc ends the wait for
// another program's store.
class ArchiveLock {
 public:
  explicit ArchiveLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
    if (fd_.fd < 0) return;
    const std::function<bool()> cancel = ArchiverCancel();
    bool cancelled = false;
    const auto locked = [&] {
      if (::flock(fd_.fd, LOCK_EX | LOCK_NB) == 0) return held_ = true;
      if (errno != EWOULDBLOCK && errno != EINTR) return true;
      cancelled = cancel();
      return cancelled;
    };
    while (!locked()) WaitUntil(Now() + LockPollMicros, locked);
  }
  bool Held() const { return held_; }
  // The archive as it is now, also under its name.
  bool Unchanged(const std::string& path, const ArchiveStamp& stamp) const {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd_.fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           StampOf(open) == stamp && StampOf(named) == stamp;
  }

 private:
  static constexpr Micros LockPollMicros = 20000;
  Descriptor fd_;
  bool held_ = false;
};

// Stores the work copy into a copy of the archive, which then replaces the
// archive (safely, as every file the program writes) only when the archive
// did not change meanwhile and the copy, read back, holds what it must. The
// work copy then counts as the member as extracted.
bool Store(const std::string& program, const std::vector<std::string>& words, StoreName how,
           const FileEntry& entry, const std::string& archivePath) {
  const ArchiveLock lock(archivePath);
  if (!lock.Held()) return false;
  if (!lock.Unchanged(archivePath, RunState.archive)) {
    Fail("the archive changed");
    return false;
  }
  ScratchDirectory scratch(RunState.privateDirectory);
  if (!scratch.Made()) return false;
  // A short name: some archivers cut the archive's name to 8.3 when they write.
  const std::string archiveCopyName =
      std::string(ArchiveCopyStem) + std::string(TypeExtension(entry.kind));
  const std::string archiveCopy = JoinPath(scratch.Path(), archiveCopyName);
  const std::string workCopy = JoinPath(MemberDirectory, entry.hostName);
  const std::string memberCopy = JoinPath(scratch.Path(), entry.hostName);
  std::error_code ec;
  if (!MakeParents(scratch.Path(), entry.hostName, nullptr) ||
      !fs::copy_file(archivePath, archiveCopy, ec) || !fs::copy_file(workCopy, memberCopy, ec)) {
    return false;
  }
  const std::optional<std::vector<uint8_t>> old = ReadFileBytes(archiveCopy);
  const std::optional<std::vector<uint8_t>> contents = ReadFileBytes(workCopy);
  const std::string packed = JoinPath(
      scratch.Path(), std::string(MemberArchiveStem) + std::string(TypeExtension(entry.kind)));
  std::vector<std::string> args = words;
  args.push_back(how == StoreName::PackedAlone ? packed : archiveCopyName);
  args.push_back(StoreArgument(how, entry.hostName));
  const ChildResult result = RunArchiverProgram(program, args, scratch.Path(), 0);
  std::optional<std::vector<uint8_t>> stored;
  if (how == StoreName::PackedAlone && old) {
    stored = PutInPlace(entry.kind, *old, packed);
    if (stored && ReplaceFile(archiveCopy, *stored) != 0) stored.reset();
  } else {
    stored = ReadFileBytes(archiveCopy);
  }
  if (!result.Succeeded() || !old || !stored || !contents) return false;
  // Archivers that report success without writing leave the copy as it was;
  // one that drops or changes other members never replaces the archive.
  if (*old == *stored || !StoredAsExpected(entry.kind, archiveCopy, *contents)) {
    Fail("the archiver's result is not the archive with the member");
    return false;
  }
  // Which file the archive is before it is replaced: a run killed from here
  // on is told at the next start whether the archive got the work copy.
  struct stat archiveInfo {};
  const std::string storing = StoringPath(RunState.privateDirectory);
  if (::stat(archivePath.c_str(), &archiveInfo) != 0 ||
      ReplaceFile(storing, FileIdentity(archiveInfo)) != 0) {
    return false;
  }
  if (ReplaceFile(archivePath, *stored) != 0) {
    ::unlink(storing.c_str());
    return false;
  }
  ::rename(workCopy.c_str(), OriginalPath(RunState.privateDirectory).c_str());
  ::unlink(storing.c_str());
  // A later store of this run compares with the archive as it is now.
  struct stat now {};
  if (::stat(archivePath.c_str(), &now) == 0) RunState.archive = StampOf(now);
  if (auto members = ReadArchiveMembers(entry.kind, archivePath)) RunState.members = *members;
  return true;
}

void WriteBusyText(int column, std::string_view text) {
  SetTextAttribute(ListColour);
  GoToXY(column, ListBottom + 1);
  WriteText(text);
}

void BusySpinnerTick() {
  if (--Spinner.ticks > 0) return;
  Spinner.ticks = SpinnerTicks;
  if (Spinner.position < 1 || Spinner.position > static_cast<int>(BusySpinnerChars.size())) {
    Spinner.position = 1;
  }
  PutPageCell(SecondPageOffset, Spinner.column, Spinner.row,
              BusySpinnerChars.at(static_cast<size_t>(Spinner.position - 1)), Spinner.colour);
  Spinner.position = Spinner.position % static_cast<int>(BusySpinnerChars.size()) + 1;
}

}  // namespace

const ArchiverRow* ArchiverFor(EntryKind kind) {
  for (const ArchiverRow& row : ArchiverTable) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

std::string MemberCopyPath(int slot) {
  if (MemberDirectory.empty()) return {};
  return JoinPath(MemberDirectory, ModuleSlot(slot).hostName);
}

void EndArchiveRun() {
  EndRun();
}

std::string KeepEditedCopy(int slot) {
  const FileEntry& entry = ModuleSlot(slot);
  if (!OpenableMemberName(entry.hostName) || MemberDirectory.empty()) return {};
  return KeepCopy(JoinPath(MemberDirectory, entry.hostName), entry.hostName);
}

std::vector<std::string> RecoverArchiveRuns() {
  std::vector<std::string> messages;
  const std::string work = WorkRoot();
  for (const std::string& root : {work, FallbackRoot()}) {
    if (root != work && SameFile(root, work)) continue;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() != RunDirectoryPrefix.size() + 6 || name.rfind(RunDirectoryPrefix, 0) != 0) {
        continue;
      }
      const std::string message = RecoverRun(it->path().string(), root != work);
      if (!message.empty()) messages.push_back(message);
    }
  }
  return messages;
}

bool RunArchiver(std::string_view program, const std::vector<std::string>& words, int slot,
                 bool extract) {
  FileEntry& entry = ModuleSlot(slot);
  const std::string remembered = CurrentDirectory();
  // An archive reached through a symbolic link is its target's: the link
  // stays a link when the store replaces the archive.
  const std::string archivePath = FollowLinks(JoinPath(remembered, entry.archiveName));
  Fail({});
  if (!extract) {
    entry.title.assign(RunState.savedArchiveName);
    entry.instrumentCount = 0;
    if (!ModuleModified) return true;
  }
  if (!OpenableMemberName(entry.hostName) || entry.archiveName.empty() || archivePath.empty()) {
    return false;
  }
  const std::string found = FindProgram(program);
  if (found.empty()) return false;

  bool done = false;
  if (extract) {
    ModuleModified = false;
    RunState.savedArchiveName = entry.title.str();
    if (!BeginRun(entry, archivePath)) return false;
    ShowBusy(ExtractMessage);
    done = Extract(found, words, entry, archivePath);
    HideBusy();
    if (done && !ReadModuleHeader(slot, true)) {
      entry.title.assign(RunState.savedArchiveName);
      entry.instrumentCount = 0;
      // It came out whole: what is wrong is the file itself.
      Fail("File too short to be a module.", true);
      done = false;
    }
  } else {
    const ArchiverRow* row = ArchiverFor(entry.kind);
    if (RunState.privateDirectory.empty() || row == nullptr) return false;
    ShowBusy(StoreMessage);
    done = Store(found, words, row->storeName, entry, archivePath);
    HideBusy();
  }
  if (CurrentDirectory() != remembered) ChangeDirectory(remembered);
  // A failed extraction leaves nothing behind.
  if (extract && !done) EndRun();
  return done;
}

std::string ArchiverFailure(const ArchiverRow& row, bool extract) {
  if (RunState.failureReplaces) return RunState.failure;
  const std::string message(extract ? row.extractFailure : row.storeFailure);
  return RunState.failure.empty() ? message : message + ": " + RunState.failure;
}

void ShowBusy(std::string_view message) {
  const int length = static_cast<int>(message.size());
  const int column = BusyCentre - length / 2;
  WriteBusyText(column, message);
  CopyPage(0, SecondPageOffset);
  ShowPage(SecondPageOffset);
  SuspendBlanker();
  StartBusySpinner(column + length, ListBottom + 1, ListColour);
  Present();
}

void HideBusy() {
  StopBusySpinner();
  CopyPage(SecondPageOffset, 0);
  ShowPage(0);
  ResumeBlanker();
  WriteBusyText(BusyClearColumn, std::string(BusyClearWidth, ' '));
}

void StartBusySpinner(int column, int row, uint8_t colour) {
  StopBusySpinner();
  Spinner.position = 1;
  Spinner.ticks = SpinnerTicks;
  Spinner.column = column;
  Spinner.row = row;
  Spinner.colour = colour;
  Spinner.handler = AddTickHandler(BusySpinnerTick);
}

void StopBusySpinner() {
  if (Spinner.handler < 0) return;
  RemoveTickHandler(Spinner.handler);
  Spinner.handler = -1;
  PutPageCell(SecondPageOffset, Spinner.column, Spinner.row, ' ', Spinner.colour);
}

bool BusySpinnerRunning() {
  return Spinner.handler >= 0;
}

void ResetArchiverRuns() {
  if (Spinner.handler >= 0) RemoveTickHandler(Spinner.handler);
  Spinner = BusySpinnerState{};
  if (RunState.lockFd >= 0) ::close(RunState.lockFd);
  RunState = ArchiverRunState{};
}

}  // namespace vext
