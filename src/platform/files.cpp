#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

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

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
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

int ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (const int fault = WriteFault(WriteStep::CreateTemporary)) return fault;
  std::string temp = path + ".vext-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno ? errno : EIO;
  // Keep the permissions of the file being replaced, or the usual 0644.
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  int error = WriteFault(WriteStep::Write);
  if (!error && !WriteAll(fd, bytes.data(), bytes.size())) error = errno ? errno : EIO;
  if (!error) error = WriteFault(WriteStep::Flush);
  if (!error && ::fsync(fd) != 0) error = errno ? errno : EIO;
  if (::close(fd) != 0 && !error) error = errno ? errno : EIO;
  if (!error) error = WriteFault(WriteStep::Replace);
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno ? errno : EIO;
  if (error) ::unlink(temp.c_str());
  return error;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace vext
