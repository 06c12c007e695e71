#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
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
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    base = JoinPath(HomeDirectory(), ".config");
  }
  const std::string dir = JoinPath(base, "vext");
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
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0;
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

int ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes,
                const std::string& backup) {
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

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace vext
