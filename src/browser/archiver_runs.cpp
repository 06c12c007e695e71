#include "browser/archiver_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "browser/search.h"
#include "core/module.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "core/text.h"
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
    {EntryKind::ArcMember,
     "arc",
     {"xo"},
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
constexpr std::string_view ArchiveCopyStem = "VEXTARC";

// What lives from an extraction to the matching store and restore.
struct ArchiverRunState {
  std::string savedArchiveName;
  // Directories below the WorkDirectory an extraction made for a member stored
  // with a directory part, deepest last.
  std::vector<std::string> madeDirectories;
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

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A directory of its own for one run, removed with everything in it.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& parent) {
    std::string pattern = JoinPath(parent, "@VEXTXXXXXX");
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

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = 0;
  const int started = posix_spawn(&pid, path.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return std::nullopt;

  int status = 0;
  bool ended = false;
  const auto reap = [&] {
    if (ended) return true;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      ended = true;
    } else {
      // The waits of a test clock take no real time; let the child run.
      ::usleep(1000);
    }
    return ended;
  };
  while (!reap()) WaitUntil(Now() + ChildPoll, reap);
  if (!WIFEXITED(status)) return std::nullopt;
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

// Extracts the member into the WorkDirectory under its stored name.
bool Extract(const std::string& program, const std::vector<std::string>& words,
             const FileEntry& entry, const std::string& archivePath) {
  ScratchDirectory scratch(WorkRoot());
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
  std::vector<std::string> made;
  const std::string copy = InWork(entry.hostName);
  if (!MakeParents(WorkRoot(), entry.hostName, &made) || Exists(copy) ||
      ::rename(files.front().c_str(), copy.c_str()) != 0) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    return false;
  }
  RunState.madeDirectories = std::move(made);
  return true;
}

// Stores the WorkDirectory's copy into a copy of the archive, which then
// replaces the archive only when the archiver really rewrote it.
bool Store(const std::string& program, const std::vector<std::string>& words,
           const FileEntry& entry, const std::string& archivePath) {
  ScratchDirectory scratch(WorkRoot());
  if (!scratch.Made()) return false;
  // A short name: some archivers cut the archive's name to 8.3 when they write.
  const std::string archiveCopyName = std::string(ArchiveCopyStem) + ExtensionOf(entry.archiveName);
  const std::string archiveCopy = JoinPath(scratch.Path(), archiveCopyName);
  const std::string memberCopy = JoinPath(scratch.Path(), entry.hostName);
  std::error_code ec;
  if (!MakeParents(scratch.Path(), entry.hostName, nullptr) ||
      !fs::copy_file(archivePath, archiveCopy, ec) ||
      !fs::copy_file(InWork(entry.hostName), memberCopy, ec)) {
    return false;
  }
  const std::optional<FileStamp> before = Stamp(archiveCopy);
  std::vector<std::string> args = words;
  args.push_back(archiveCopyName);
  args.push_back(entry.hostName);
  const std::optional<int> code = RunChild(program, args, scratch.Path());
  const std::optional<FileStamp> after = Stamp(archiveCopy);
  if (!code || *code != 0 || !before || !after || *before == *after) return false;
  if (::rename(archiveCopy.c_str(), archivePath.c_str()) == 0) return true;
  return fs::copy_file(archiveCopy, archivePath, fs::copy_options::overwrite_existing, ec);
}

void WriteBusyText(int column, std::string_view text) {
  SetTextAttribute(ListColour);
  GoToXY(column, ListBottom + 1);
  WriteText(text);
}

void BusySpinnerTick() {
  if (--Spinner.ticks > 0) return;
  Spinner.ticks = SpinnerTicks;
  const int offset = CellOffset(Spinner.column, Spinner.row);
  const size_t at = SecondPageOffset + static_cast<size_t>(offset);
  if (Spinner.position < 1 || Spinner.position > static_cast<int>(BusySpinnerChars.size())) {
    Spinner.position = 1;
  }
  Video.memory.at(at) = BusySpinnerChars.at(static_cast<size_t>(Spinner.position - 1));
  Video.memory.at(at + 1) = Spinner.colour;
  Spinner.position = Spinner.position % static_cast<int>(BusySpinnerChars.size()) + 1;
}

}  // namespace

const ArchiverRow* ArchiverFor(EntryKind kind) {
  for (const ArchiverRow& row : ArchiverTable) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

bool SafeMemberName(std::string_view name) {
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

void SetAsideWorkFile(int slot) {
  const FileEntry& entry = ModuleSlot(slot);
  const std::string setAside = InWork(SetAsideName);
  if (Exists(setAside)) DeleteFile(setAside);
  if (!SafeMemberName(entry.hostName)) return;
  const std::string copy = InWork(entry.hostName);
  if (Exists(copy)) ::rename(copy.c_str(), setAside.c_str());
}

void RestoreWorkFile(int slot) {
  const FileEntry& entry = ModuleSlot(slot);
  if (!SafeMemberName(entry.hostName)) return;
  const std::string copy = InWork(entry.hostName);
  if (Exists(copy)) DeleteFile(copy);
  for (auto it = RunState.madeDirectories.rbegin(); it != RunState.madeDirectories.rend(); ++it) {
    ::rmdir(it->c_str());
  }
  RunState.madeDirectories.clear();
  const std::string setAside = InWork(SetAsideName);
  if (Exists(setAside)) {
    MakeParents(WorkRoot(), entry.hostName, nullptr);
    ::rename(setAside.c_str(), copy.c_str());
  }
}

std::string KeepEditedCopy(int slot) {
  const FileEntry& entry = ModuleSlot(slot);
  if (!SafeMemberName(entry.hostName)) return {};
  const std::string copy = InWork(entry.hostName);
  if (!Exists(copy)) return {};
  const std::string base = entry.hostName.substr(entry.hostName.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : base.substr(dot);
  for (int number = 1; number < 10000; ++number) {
    const std::string name = stem + std::to_string(number) + extension;
    const std::string kept = InWork(name);
    // link() never replaces a file that exists.
    if (::link(copy.c_str(), kept.c_str()) == 0) {
      ::unlink(copy.c_str());
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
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
  if (!SafeMemberName(entry.hostName) || entry.archiveName.empty()) return false;
  const std::string found = FindProgram(program);
  if (found.empty()) return false;

  bool done = false;
  if (extract) {
    ModuleModified = false;
    RunState.savedArchiveName = entry.title.str();
    ShowBusy(ExtractMessage);
    done = Extract(found, words, entry, archivePath);
    HideBusy();
    if (done && !ReadModuleHeader(slot, true)) {
      entry.title.assign(RunState.savedArchiveName);
      entry.instrumentCount = 0;
      done = false;
    }
  } else {
    ShowBusy(StoreMessage);
    done = Store(found, words, entry, archivePath);
    HideBusy();
  }
  if (CurrentDirectory() != remembered) ChangeDirectory(remembered);
  return done;
}

void ShowBusy(std::string_view message) {
  const int length = static_cast<int>(message.size());
  const int column = BusyCentre - length / 2;
  WriteBusyText(column, message);
  std::copy_n(Video.memory.begin(), SecondPageOffset, Video.memory.begin() + SecondPageOffset);
  Video.displayStart = SecondPageOffset;
  SuspendBlanker();
  StartBusySpinner(column + length, ListBottom + 1, ListColour);
  Present();
}

void HideBusy() {
  StopBusySpinner();
  std::copy_n(Video.memory.begin() + SecondPageOffset, SecondPageOffset, Video.memory.begin());
  Video.displayStart = 0;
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
  const size_t at = SecondPageOffset + static_cast<size_t>(CellOffset(Spinner.column, Spinner.row));
  Video.memory.at(at) = ' ';
  Video.memory.at(at + 1) = Spinner.colour;
}

bool BusySpinnerRunning() {
  return Spinner.handler >= 0;
}

void ResetArchiverRuns() {
  if (Spinner.handler >= 0) RemoveTickHandler(Spinner.handler);
  Spinner = BusySpinnerState{};
  RunState = ArchiverRunState{};
}

}  // namespace vext
