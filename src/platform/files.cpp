#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

namespace vext {
namespace {

std::string programDirectoryOverride;
std::function<int(WriteStep)> writeFaultHook;
bool noHardLinks = false;
WriteFailure lastWriteFailure;

constexpr char TemporaryStem[] = ".vext-save";
constexpr char TraceSuffix[] = ".trace";
constexpr char AsideSuffix[] = ".bak";
constexpr char TraceHeader[] = "vext-save 1";

std::string ExecutableDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return CurrentDirectory();
  return exe.parent_path().string();
}

// The errno of the failure just seen, never 0.
int LastError() {
  return errno != 0 ? errno : EIO;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The program's directory below an XDG base directory: the variable's value
// when it is an absolute path, else `fallback` below the home directory.
std::string XdgDirectory(const char* variable, const char* fallback) {
  if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/') return JoinPath(xdg, "vext");
  return JoinPath(JoinPath(HomeDirectory(), fallback), "vext");
}

bool WriteAll(int fd, const uint8_t* data, size_t left) {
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

// A name in `directory` that is not in use now: `stem` and six random letters.
std::string UnusedName(const std::string& directory, const char* stem) {
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof Letters - 2);
  std::string name = std::string(stem) + "-";
  for (int i = 0; i < 6; ++i) name += Letters[pick(random)];
  return JoinPath(directory, name);
}

// A hard link, as the file system (or the test double) allows one.
int HardLink(const std::string& from, const std::string& to) {
  if (noHardLinks) return EPERM;
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}

// The failures that mean "this file system (or this file) takes no hard link".
bool NoLinkHere(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV ||
         error == ENOSYS;
}

// Gives `from` the name `to` where `to` names nothing yet: a hard link, or
// where there are none a rename that never replaces. 0, EEXIST or the errno.
int NameWithoutReplacing(const std::string& from, const std::string& to, bool keepFrom) {
  int error = HardLink(from, to);
  if (error == 0) {
    if (!keepFrom) ::unlink(from.c_str());
    return 0;
  }
  if (!NoLinkHere(error) || keepFrom) return error;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  error = LastError();
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system that cannot rename without replacing: look first.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}

// Gives the unnamed file `fd` the name `path`; fails with EEXIST when the name
// is taken, never replacing anything.
int LinkUnnamed(int fd, const std::string& path) {
  if (noHardLinks) return EPERM;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = LastError();
  if (error != ENOENT) return error;
  // Without /proc: the descriptor itself (needs the privilege to do so).
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return LastError();
}

// In a directory with the sticky bit, only the owner of a file (or of the
// directory) may rename it away or replace it: EPERM when that is not us.
int StickyRefusal(const struct stat& directory, const struct stat& file) {
  if ((directory.st_mode & S_ISVTX) == 0) return 0;
  const uid_t me = ::geteuid();
  if (me == 0 || file.st_uid == me || directory.st_uid == me) return 0;
  return EPERM;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of the program's own, held open and locked while it lives.
struct LockedFile {
  int fd = -1;
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The trace of a save in progress, beside the file: the names involved (all in
// the file's directory) and the new version's size.
struct SaveTrace {
  std::string target;     // the file being saved
  std::string backup;     // its backup, or empty
  std::string temporary;  // the complete new version's temporary name
  uint64_t size = 0;
};

std::string TraceText(const SaveTrace& trace) {
  return std::string(TraceHeader) + "\n" + trace.target + "\n" + trace.backup + "\n" +
         trace.temporary + "\n" + std::to_string(trace.size) + "\n";
}

std::optional<SaveTrace> ParseTrace(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() != 5 || lines[0] != TraceHeader) return std::nullopt;
  for (size_t i = 1; i <= 3; ++i) {
    if (lines[i].find('/') != std::string::npos || lines[i] == "." || lines[i] == "..") {
      return std::nullopt;
    }
  }
  if (lines[1].empty() || lines[3].rfind(TemporaryStem, 0) != 0) return std::nullopt;
  SaveTrace trace{lines[1], lines[2], lines[3], 0};
  char* end = nullptr;
  trace.size = std::strtoull(lines[4].c_str(), &end, 10);
  if (lines[4].empty() || *end != '\0') return std::nullopt;
  return trace;
}

// Writes the trace next to the temporary file, flushed to disk with the
// directory, and keeps it locked while the save runs.
int WriteTrace(const std::string& directory, const SaveTrace& trace, LockedFile& held) {
  const std::string path = JoinPath(directory, trace.temporary + TraceSuffix);
  held.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (held.fd < 0) return LastError();
  ::flock(held.fd, LOCK_EX | LOCK_NB);
  const std::string text = TraceText(trace);
  if (!WriteAll(held.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ||
      ::fsync(held.fd) != 0) {
    const int error = LastError();
    ::unlink(path.c_str());
    return error;
  }
  SyncDirectory(directory);
  return 0;
}

// Gives `from` a free name beside `target`: the target's name without its
// extension, a number and the extension ("SONG1.MOD"). The name, or empty.
std::string KeepUnderFreeName(const std::string& directory, const std::string& from,
                              const std::string& target) {
  const size_t dot = target.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? target.substr(0, dot) : target;
  const std::string extension = hasExtension ? target.substr(dot) : std::string();
  for (int number = 1; number < 10000; ++number) {
    const std::string name = stem + std::to_string(number) + extension;
    const int error =
        NameWithoutReplacing(JoinPath(directory, from), JoinPath(directory, name), false);
    if (error == 0) return name;
    if (error != EEXIST) break;
  }
  return {};
}

bool SameBytes(const std::string& a, const std::string& b) {
  const auto first = ReadFileBytes(a);
  const auto second = ReadFileBytes(b);
  return first && second && *first == *second;
}

bool IsOurRegularFile(const std::string& path, struct stat& info) {
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// Finishes or undoes one traced save. The trace is locked by us.
std::optional<RecoveredSave> RecoverTraced(const std::string& directory, const SaveTrace& trace) {
  const auto in = [&](const std::string& name) { return JoinPath(directory, name); };
  const std::string target = in(trace.target);
  const std::string temporary = in(trace.temporary);
  const std::string aside = in(trace.temporary + AsideSuffix);
  const std::string backup = trace.backup.empty() ? std::string() : in(trace.backup);
  struct stat info {};
  const bool targetThere = ::lstat(target.c_str(), &info) == 0;
  const bool newComplete =
      IsOurRegularFile(temporary, info) && static_cast<uint64_t>(info.st_size) == trace.size;
  const bool asideThere = IsOurRegularFile(aside, info);
  std::optional<RecoveredSave> done;
  if (!targetThere) {
    if (newComplete && ::rename(temporary.c_str(), target.c_str()) == 0) {
      // The old version is the backup already; an older backup set aside goes.
      if (asideThere) ::unlink(aside.c_str());
      done = RecoveredSave{trace.target, RecoveredSave::Outcome::NewVersionPlaced, {}};
    } else if (!backup.empty() && ::lstat(backup.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               ::rename(backup.c_str(), target.c_str()) == 0) {
      if (asideThere) ::rename(aside.c_str(), backup.c_str());
      done = RecoveredSave{trace.target, RecoveredSave::Outcome::OldVersionBack, {}};
    }
  } else if (newComplete) {
    // The save stopped before the new version took the name: the name holds
    // the old version; the backup goes back to what it was.
    if (!backup.empty()) {
      const bool backupIsTarget = SameFile(backup, target);
      if (backupIsTarget) ::unlink(backup.c_str());
      if (asideThere && (backupIsTarget || !FileExists(backup))) {
        ::rename(aside.c_str(), backup.c_str());
      }
    }
    if (SameBytes(temporary, target)) {
      ::unlink(temporary.c_str());
    } else if (const std::string kept = KeepUnderFreeName(directory, trace.temporary, trace.target);
               !kept.empty()) {
      done = RecoveredSave{trace.target, RecoveredSave::Outcome::KeptAs, kept};
    }
  } else if (asideThere) {
    // The new version took the name; only the older backup set aside is left.
    ::unlink(aside.c_str());
  }
  if (!newComplete && IsOurRegularFile(temporary, info)) ::unlink(temporary.c_str());
  if (IsOurRegularFile(aside, info)) ::unlink(aside.c_str());
  return done;
}

}  // namespace

std::string ProgramDirectory() {
  if (!programDirectoryOverride.empty()) return programDirectoryOverride;
  static const std::string real = ExecutableDirectory();
  return real;
}

void SetProgramDirectory(const std::string& directory) {
  programDirectoryOverride = directory;
}

void ResetFiles() {
  programDirectoryOverride.clear();
  writeFaultHook = nullptr;
  noHardLinks = false;
  lastWriteFailure = {};
}

void SimulateNoHardLinks(bool on) {
  noHardLinks = on;
}

const WriteFailure& LastWriteFailure() {
  return lastWriteFailure;
}

std::string WriteFailureReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOSPC:
    case EDQUOT:
      return "no space left";
    case EROFS:
      return "read-only file system";
    case EISDIR:
      return "a directory";
    default: {
      std::string text = std::strerror(error);
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) return current;
    const std::string from = DirectoryOf(current);
    current = target.is_absolute() || (from == "." && current.rfind("./", 0) != 0)
                  ? target.string()
                  : JoinPath(from, target.string());
  }
  return {};
}

std::optional<DiskVersion> DiskVersionOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return DiskVersion{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     static_cast<uint64_t>(info.st_size),
                     static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void SetWriteFaultHook(std::function<int(WriteStep)> hook) {
  writeFaultHook = std::move(hook);
}

int WriteFault(WriteStep step) {
  return writeFaultHook ? writeFaultHook(step) : 0;
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string ConfigDirectory() {
  const std::string own = ProgramDirectory();
  if (::access(own.c_str(), W_OK) == 0) return own;
  const std::string dir = XdgDirectory("XDG_CONFIG_HOME", ".config");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::string CurrentDirectory() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

bool ChangeDirectory(const std::string& path) {
  std::string target = path;
  if (target == "~") {
    target = HomeDirectory();
  } else if (target.rfind("~/", 0) == 0) {
    target = JoinPath(HomeDirectory(), target.substr(2));
  }
  return !target.empty() && ::chdir(target.c_str()) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadOnly(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  while (bytes.size() < limit) {
    const size_t want = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

PendingFile::~PendingFile() {
  Discard();
}

void PendingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
  path_.clear();
  error_ = 0;
}

int PendingFile::Open(const std::string& path) {
  Discard();
  if (path.empty() || path.back() == '/') return Fail(EINVAL);
  if (IsDirectory(path)) return Fail(EISDIR);
  path_ = path;
  if (const int fault = WriteFault(WriteStep::CreateTemporary)) return Fail(fault);
  const std::string directory = DirectoryOf(path);
  struct stat st {};
  const bool replacing = ::stat(path.c_str(), &st) == 0;
  const mode_t mode = replacing ? (st.st_mode & 07777) : 0644;
  errno = 0;
  // Unnamed until it is complete: a kill leaves nothing behind.
  fd_ = noHardLinks ? -1 : ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (noHardLinks) errno = EOPNOTSUPP;
  if (fd_ < 0) {
    const int error = LastError();
    // Only a file system without unnamed files gets a named one.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return Fail(error);
    std::string name;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      name = UnusedName(directory, ".vext-save");
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) return Fail(LastError());
    temporaryPath_ = name;
  }
  // Locked while it is being written: the next start of another instance
  // leaves it alone.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  // The owner and group of the file it replaces, where we may give them (the
  // group alone where the owner cannot be given); then the mode, which a
  // change of owner may have cut.
  if (replacing && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
  }
  ::fchmod(fd_, mode);
  return 0;
}

bool PendingFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || error_ != 0) return false;
  if (const int fault = WriteFault(WriteStep::Write)) return Fail(fault) == 0;
  if (!WriteAll(fd_, static_cast<const uint8_t*>(data), size)) return Fail(LastError()) == 0;
  return true;
}

bool PendingFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0 || error_ != 0) return false;
  if (const int fault = WriteFault(WriteStep::Write)) return Fail(fault) == 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(LastError()) == 0;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

int PendingFile::Fail(int error) {
  error_ = error;
  lastWriteFailure = {error, path_};
  return error;
}

// The first failure so far, or else the file flushed to disk.
int PendingFile::Flush() {
  if (fd_ < 0 && error_ == 0) error_ = EBADF;
  if (error_ != 0) return error_;
  if (const int fault = WriteFault(WriteStep::Flush)) return fault;
  errno = 0;
  if (::fsync(fd_) != 0) return LastError();
  return 0;
}

int PendingFile::Commit(const std::string& backup) {
  int error = Flush();
  if (error != 0) {
    lastWriteFailure = {error, path_};
  } else {
    error = Finish(backup);
  }
  Discard();
  return error;
}

// The complete, flushed file takes the place of the old one:
//  1. a trace beside it names the file, its backup and the temporary name, so
//     that the next start can finish or undo what a kill interrupts;
//  2. the new version gets its temporary name (it had one from the start where
//     the file system has no unnamed files);
//  3. with a backup: an older backup is set aside (the temporary name and
//     ".bak"), and the old file becomes the backup, by a hard link, or where
//     there are none by renaming it;
//  4. the new version is renamed over the file's name;
//  5. the older backup set aside and the trace go.
// Whatever fails puts back what the steps before it changed; before anything
// is changed, the file and its backup are checked for what would refuse them
// (a directory, another user's file in a sticky directory).
int PendingFile::Finish(const std::string& backupPath) {
  const std::string directory = DirectoryOf(path_);
  const auto failed = [](int error, const std::string& path) {
    lastWriteFailure = {error, path};
    return error;
  };
  struct stat directoryInfo {};
  struct stat oldInfo {};
  const bool oldThere = ::lstat(path_.c_str(), &oldInfo) == 0;
  if (::stat(directory.c_str(), &directoryInfo) == 0 && oldThere) {
    if (const int error = StickyRefusal(directoryInfo, oldInfo)) return failed(error, path_);
  }
  const bool withBackup = !backupPath.empty() && backupPath != path_ && oldThere;
  if (withBackup && DirectoryOf(backupPath) != directory) return failed(EXDEV, backupPath);
  bool olderBackup = false;
  if (withBackup) {
    if (const int fault = WriteFault(WriteStep::Backup)) return failed(fault, backupPath);
    struct stat backupInfo {};
    if (::lstat(backupPath.c_str(), &backupInfo) == 0) {
      if (S_ISDIR(backupInfo.st_mode)) return failed(EISDIR, backupPath);
      if (const int error = StickyRefusal(directoryInfo, backupInfo)) {
        return failed(error, backupPath);
      }
      olderBackup = true;
    }
  }

  std::string named = temporaryPath_;
  if (named.empty()) {
    for (int attempt = 0; attempt < 100 && (named.empty() || FileExists(named)); ++attempt) {
      named = UnusedName(directory, TemporaryStem);
    }
  }
  struct stat written {};
  if (::fstat(fd_, &written) != 0) return failed(LastError(), path_);
  const SaveTrace trace{BaseName(path_), withBackup ? BaseName(backupPath) : std::string(),
                        BaseName(named), static_cast<uint64_t>(written.st_size)};
  LockedFile traceFile;
  if (const int fault = WriteFault(WriteStep::Trace)) return failed(fault, directory);
  if (const int error = WriteTrace(directory, trace, traceFile)) return failed(error, directory);
  const std::string tracePath = named + TraceSuffix;
  const auto dropTrace = [&] { ::unlink(tracePath.c_str()); };

  if (temporaryPath_.empty()) {
    if (const int error = LinkUnnamed(fd_, named); error != 0) {
      dropTrace();
      return failed(error, directory);
    }
    temporaryPath_ = named;
  }
  if (const int fault = WriteFault(WriteStep::Named)) {
    dropTrace();
    return failed(fault, directory);
  }

  const std::string aside = named + AsideSuffix;
  bool asideMade = false;
  bool moved = false;
  bool linked = false;
  const auto undo = [&] {
    if (moved) ::rename(backupPath.c_str(), path_.c_str());
    if (linked) ::unlink(backupPath.c_str());
    if (asideMade) ::rename(aside.c_str(), backupPath.c_str());
  };
  if (withBackup) {
    if (olderBackup) {
      if (::rename(backupPath.c_str(), aside.c_str()) != 0) {
        const int error = LastError();
        dropTrace();
        return failed(error, backupPath);
      }
      asideMade = true;
    }
    const int error = HardLink(path_, backupPath);
    if (error == 0) {
      linked = true;
    } else if (NoLinkHere(error) && ::rename(path_.c_str(), backupPath.c_str()) == 0) {
      moved = true;
    } else {
      const int cause = NoLinkHere(error) ? LastError() : error;
      undo();
      dropTrace();
      return failed(cause, backupPath);
    }
  }
  int error = WriteFault(WriteStep::Replace);
  if (error == 0 && ::rename(named.c_str(), path_.c_str()) != 0) error = LastError();
  if (error != 0) {
    undo();
    dropTrace();
    return failed(error, path_);
  }
  temporaryPath_.clear();
  if (asideMade) ::unlink(aside.c_str());
  SyncDirectory(directory);
  // A kill before the trace goes only leaves the next start a trace to drop.
  WriteFault(WriteStep::Done);
  dropTrace();
  return 0;
}

int ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes,
                const std::string& backup) {
  PendingFile file;
  if (const int error = file.Open(path)) return error;
  file.Write(bytes.data(), bytes.size());
  return file.Commit(backup);
}

int WriteNewFile(const std::string& directory, const std::string& stem,
                 const std::string& extension, const std::vector<uint8_t>& bytes,
                 std::string* name) {
  for (int number = 1; number < 10000; ++number) {
    std::string candidate = stem;
    if (number > 1) candidate.append("-").append(std::to_string(number));
    candidate += extension;
    const std::string path = JoinPath(directory, candidate);
    if (FileExists(path)) continue;
    PendingFile file;
    if (const int error = file.Open(path)) return error;
    file.Write(bytes.data(), bytes.size());
    // Committed by a link, which never replaces a name that came meanwhile.
    const int error = file.CommitNew();
    if (error == EEXIST) continue;
    if (error == 0 && name) *name = candidate;
    return error;
  }
  return EEXIST;
}

int PendingFile::CommitNew() {
  int error = Flush();
  if (error == 0) error = WriteFault(WriteStep::Replace);
  if (error == 0) {
    if (temporaryPath_.empty()) {
      error = LinkUnnamed(fd_, path_);
    } else {
      error = NameWithoutReplacing(temporaryPath_, path_, false);
      if (error == 0) temporaryPath_.clear();
    }
  }
  if (error == 0) SyncDirectory(DirectoryOf(path_));
  if (error != 0 && error != EEXIST) lastWriteFailure = {error, path_};
  Discard();
  return error;
}

int WriteNumberedFile(const std::string& directory, const std::string& stem,
                      const std::string& extension, const std::vector<uint8_t>& bytes,
                      std::string* name) {
  for (int number = 1; number < 10000; ++number) {
    const std::string candidate = stem + std::to_string(number) + extension;
    const std::string path = JoinPath(directory, candidate);
    if (FileExists(path)) continue;
    PendingFile file;
    if (const int error = file.Open(path)) return error;
    file.Write(bytes.data(), bytes.size());
    const int error = file.CommitNew();
    if (error == EEXIST) continue;
    if (error == 0 && name) *name = candidate;
    return error;
  }
  return EEXIST;
}

std::vector<RecoveredSave> RecoverInterruptedSaves(const std::string& directory) {
  std::vector<RecoveredSave> recovered;
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(TemporaryStem, 0) == 0) names.push_back(std::move(name));
  }
  const auto endsWith = [](const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  const auto has = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  struct stat info {};
  // Traced saves first: they decide about their temporary files.
  std::vector<std::string> settled;
  for (const std::string& name : names) {
    if (!endsWith(name, TraceSuffix)) continue;
    const std::string path = JoinPath(directory, name);
    const std::string temporary = name.substr(0, name.size() - std::strlen(TraceSuffix));
    settled.push_back(temporary);
    if (!IsOurRegularFile(path, info)) continue;
    LockedFile trace;
    trace.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A save still running holds its trace locked.
    if (trace.fd < 0 || ::flock(trace.fd, LOCK_EX | LOCK_NB) != 0) continue;
    const auto text = ReadFileBytes(path, 8192);
    const std::optional<SaveTrace> parsed =
        text ? ParseTrace(std::string(text->begin(), text->end())) : std::nullopt;
    if (parsed && parsed->temporary == temporary) {
      if (auto done = RecoverTraced(directory, *parsed)) recovered.push_back(std::move(*done));
    } else {
      // Not a trace of ours that can be read: its temporary file is no save.
      if (IsOurRegularFile(JoinPath(directory, temporary), info)) {
        ::unlink(JoinPath(directory, temporary).c_str());
      }
    }
    ::unlink(path.c_str());
  }
  // Temporary files without a trace never got complete: a kill while writing.
  for (const std::string& name : names) {
    if (endsWith(name, TraceSuffix)) continue;
    std::string owner =
        endsWith(name, AsideSuffix) ? name.substr(0, name.size() - std::strlen(AsideSuffix)) : name;
    if (std::find(settled.begin(), settled.end(), owner) != settled.end()) continue;
    if (has(owner + TraceSuffix)) continue;
    const std::string path = JoinPath(directory, name);
    if (!IsOurRegularFile(path, info)) continue;
    LockedFile file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0 || ::flock(file.fd, LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(path.c_str());
  }
  if (!names.empty()) SyncDirectory(directory);
  return recovered;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string DataDirectory() {
  return XdgDirectory("XDG_DATA_HOME", ".local/share");
}

std::string RescueDirectory() {
  return JoinPath(DataDirectory(), "rescue");
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace vext
