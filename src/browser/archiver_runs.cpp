#include "browser/archiver_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/module.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "modfile/archive_readers.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"

extern char** environ;

namespace vext {

const std::array<ArchiverRow, 5> ArchiverTable = {{
    {EntryKind::ArjMember,
     "arj",
     {"e", "-y"},
     "arj",
     {"a", "-y"},
     "Unable to extract file from ARJ",
     "Unable to store file in ARJ"},
    // arc 5.21 unsqueezes wrongly (its CRC check then fails) what it squeezed
    // itself; nomarch reads every ARC method. -U keeps the stored name's case.
    {EntryKind::ArcMember,
     "nomarch",
     {"-U"},
     "arc",
     {"a"},
     "Unable to extract file from ARC",
     "Unable to store file in ARC"},
    {EntryKind::ZipMember,
     "unzip",
     {"-o", "-q"},
     "zip",
     {"-q"},
     "Unable to extract file from ZIP",
     "Unable to store file in ZIP"},
    {EntryKind::LzhMember,
     "lhasa",
     {"xqf"},
     "jlha",
     {"a"},
     "Unable to extract file from LZH",
     "Unable to store file in LZH"},
    {EntryKind::ZooMember,
     "unar",
     {"-q", "-f", "-D"},
     "",
     {},
     "Unable to extract file from ZOO",
     "Unable to store file in ZOO"},
}};

namespace {

namespace fs = std::filesystem;

constexpr std::string_view ExtractMessage = "Extracting file - please wait...";
constexpr std::string_view StoreMessage = "Storing file - please wait...";
constexpr int BusyCentre = 56;
constexpr int BusyClearColumn = 36;
constexpr int BusyClearWidth = 40;
constexpr int SpinnerTicks = 2;
constexpr Micros ChildPoll = 5000;
// How long an archiver asked to end may take before it is killed.
constexpr Micros ArchiverGraceMicros = 2'000'000;
constexpr std::string_view ArchiveCopyStem = "VEXTARC";

// What lives from an extraction to the end of the run.
struct ArchiverRunState {
  std::string savedArchiveName;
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

// An executable regular file of that name in an absolute directory of PATH.
std::string FindProgram(std::string_view program) {
  if (program.empty() || program.find('/') != std::string_view::npos) return {};
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // A relative entry ("", ".") would find programs in the work directory.
    if (directory.empty() || directory.front() != '/') continue;
    const std::string candidate = JoinPath(std::string(directory), std::string(program));
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// Starts `path` with `args` in `directory`, standard streams on /dev/null, and
// waits for it while the timer ticks run. Its exit code, or nullopt when it
// could not be started or did not end normally.
std::optional<int> RunChild(const std::string& path, const std::vector<std::string>& args,
                            const std::string& directory) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  // The child is a process group of its own and is killed when the program
  // ends, however it ends: no archiver outlives the program. Between fork and
  // exec only async-signal-safe calls.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(path.c_str(), pointers.data(), environ);
    ::_exit(127);
  }
  // Also here, so that the group exists before it may be signalled.
  ::setpgid(pid, pid);

  int status = 0;
  bool ended = false;
  // Esc typed meanwhile, or a request to end the program (SIGTERM, SIGHUP)
  // that comes while it runs, ends the archiver: asked first, killed when it
  // has not ended after a while. A request that came before it started (the
  // store when the program ends) lets it run its grace time first, so that
  // leaving stores the member as it always does.
  const bool quitBefore = QuitRequested();
  const Micros started = Now();
  Micros killAt = -1;
  const auto reap = [&] {
    if (ended) return true;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      ended = true;
      return true;
    }
    if (killAt < 0) {
      const bool quit = QuitRequested() && (!quitBefore || Now() >= started + ArchiverGraceMicros);
      if (TakeWaitingKey(KeyEsc) || quit) {
        ::kill(-pid, SIGTERM);
        killAt = Now() + ArchiverGraceMicros;
      }
    } else if (Now() >= killAt) {
      ::kill(-pid, SIGKILL);
    }
    // The waits of a test clock take no real time; let the child run.
    ::usleep(1000);
    return false;
  };
  while (!reap()) WaitUntil(Now() + ChildPoll, reap);
  if (killAt >= 0 || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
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

struct FileStamp {
  off_t size = -1;
  timespec modified{};
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<FileStamp> Stamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{info.st_size, info.st_mtim};
}

// The extension of the archive's name, with its ".", or empty.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return {};
  return name.substr(dot);
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& ch : lowered) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lowered;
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

// Extracts the member into the run's private directory under its stored name,
// and keeps it as extracted beside it.
bool Extract(const std::string& program, const std::vector<std::string>& words,
             const FileEntry& entry, const std::string& archivePath) {
  const std::string& run = RunState.privateDirectory;
  ScratchDirectory scratch(run);
  if (!scratch.Made()) return false;
  std::vector<std::string> names = {entry.hostName};
  // LZH tools take names stored by DOS-style systems in lower case.
  if (entry.kind == EntryKind::LzhMember && Lowered(entry.hostName) != entry.hostName) {
    names.push_back(Lowered(entry.hostName));
  }
  // A ZOO member listed by its DOS name may be known to the extractor by its
  // long name only: the whole archive then goes into the empty directory, and
  // a lone file there is the member.
  if (entry.kind == EntryKind::ZooMember) names.push_back({});
  std::vector<fs::path> files;
  for (const std::string& member : names) {
    std::vector<std::string> args = words;
    args.push_back(archivePath);
    if (!member.empty()) args.push_back(member);
    const std::optional<int> code = RunChild(program, args, scratch.Path());
    if (!code || *code != 0) return false;
    files = RegularFiles(scratch.Path());
    if (!files.empty()) break;
  }
  // Archivers that report success for a member they do not have write nothing.
  if (files.size() != 1) return false;
  const std::string copy = JoinPath(MemberDirectory, entry.hostName);
  // The member as extracted first: a work copy never exists without it.
  std::error_code ec;
  return fs::copy_file(files.front(), OriginalPath(run), ec) &&
         MakeParents(MemberDirectory, entry.hostName, nullptr) &&
         ::rename(files.front().c_str(), copy.c_str()) == 0;
}

// Stores the work copy into a copy of the archive, which then replaces the
// archive (safely, as every file the program writes) only when the archiver
// really rewrote it. The work copy then counts as the member as extracted.
bool Store(const std::string& program, const std::vector<std::string>& words,
           const FileEntry& entry, const std::string& archivePath) {
  ScratchDirectory scratch(RunState.privateDirectory);
  if (!scratch.Made()) return false;
  // A short name: some archivers cut the archive's name to 8.3 when they write.
  const std::string archiveCopyName = std::string(ArchiveCopyStem) + ExtensionOf(entry.archiveName);
  const std::string archiveCopy = JoinPath(scratch.Path(), archiveCopyName);
  const std::string workCopy = JoinPath(MemberDirectory, entry.hostName);
  const std::string memberCopy = JoinPath(scratch.Path(), entry.hostName);
  std::error_code ec;
  if (!MakeParents(scratch.Path(), entry.hostName, nullptr) ||
      !fs::copy_file(archivePath, archiveCopy, ec) || !fs::copy_file(workCopy, memberCopy, ec)) {
    return false;
  }
  const std::optional<FileStamp> before = Stamp(archiveCopy);
  const std::optional<std::vector<uint8_t>> old = ReadFileBytes(archiveCopy);
  std::vector<std::string> args = words;
  args.push_back(archiveCopyName);
  args.push_back(entry.hostName);
  const std::optional<int> code = RunChild(program, args, scratch.Path());
  const std::optional<FileStamp> after = Stamp(archiveCopy);
  const std::optional<std::vector<uint8_t>> stored = ReadFileBytes(archiveCopy);
  if (!code || *code != 0 || !before || !after || !old || !stored) return false;
  // Archivers that report success without writing leave the copy as it was (a
  // time stamp alone may not tell: it can stay within one clock tick).
  if (*before == *after && *old == *stored) return false;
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
  const std::string archivePath = JoinPath(remembered, entry.archiveName);
  if (!extract) {
    entry.title.assign(RunState.savedArchiveName);
    entry.instrumentCount = 0;
    if (!ModuleModified) return true;
  }
  if (!OpenableMemberName(entry.hostName) || entry.archiveName.empty()) return false;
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
      done = false;
    }
  } else {
    if (RunState.privateDirectory.empty()) return false;
    ShowBusy(StoreMessage);
    done = Store(found, words, entry, archivePath);
    HideBusy();
  }
  if (CurrentDirectory() != remembered) ChangeDirectory(remembered);
  // A failed extraction leaves nothing behind.
  if (extract && !done) EndRun();
  return done;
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
