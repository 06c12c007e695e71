#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <utility>

namespace vext {
namespace {

std::string programDirectoryOverride;
std::function<int(WriteStep)> writeFaultHook;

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

// Gives the unnamed file `fd` the name `path`; fails with EEXIST when the name
// is taken, never replacing anything.
int LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = LastError();
  if (error != ENOENT) return error;
  // Without /proc: the descriptor itself (needs the privilege to do so).
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return LastError();
}

// Makes the old file the backup, replacing an older one. A hard link keeps the
// old file in its place until the new one replaces it; where the file system
// has no hard links the old file is renamed, and `moved` says so. An older
// backup goes first: a kill in between leaves the old file and no backup, never
// a file of the program's own.
int MakeBackup(const std::string& path, const std::string& backup, bool& moved) {
  if (const int fault = WriteFault(WriteStep::Backup)) return fault;
  struct stat info {};
  if (::lstat(backup.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (::unlink(backup.c_str()) != 0) return LastError();
  }
  if (::link(path.c_str(), backup.c_str()) == 0) return 0;
  const int error = LastError();
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != EXDEV) return error;
  if (::rename(path.c_str(), backup.c_str()) != 0) return LastError();
  moved = true;
  return 0;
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
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  errno = 0;
  // Unnamed until it is complete: a kill leaves nothing behind.
  fd_ = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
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
  if (error == 0) error = Finish(backup);
  Discard();
  return error;
}

int PendingFile::Finish(const std::string& backup) {
  const std::string directory = DirectoryOf(path_);
  // The complete file gets a name beside the old one, then takes its place.
  std::string named = temporaryPath_;
  if (named.empty()) {
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      named = UnusedName(directory, ".vext-save");
      error = LinkUnnamed(fd_, named);
    }
    if (error != 0) return error;
    temporaryPath_ = named;
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return LastError();

  bool moved = false;
  if (!backup.empty() && backup != path_ && FileExists(path_)) {
    if (const int error = MakeBackup(path_, backup, moved); error != 0) return error;
  }
  int error = WriteFault(WriteStep::Replace);
  if (error == 0 && ::rename(named.c_str(), path_.c_str()) != 0) error = LastError();
  if (error != 0) {
    // Put the old file back where the backup took it away.
    if (moved) ::rename(backup.c_str(), path_.c_str());
    return error;
  }
  temporaryPath_.clear();
  SyncDirectory(directory);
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
    } else if (::link(temporaryPath_.c_str(), path_.c_str()) != 0) {
      error = LastError();
    }
  }
  if (error == 0) SyncDirectory(DirectoryOf(path_));
  Discard();
  return error;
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
