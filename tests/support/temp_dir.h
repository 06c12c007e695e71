// A temporary directory that is the current directory while it lives.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vext::test {

class TempDir {
 public:
  TempDir() : original_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vext-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = std::filesystem::canonical(pattern);
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(original_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes a file of `bytes` under the directory.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // A module file: the title in its first 20 bytes, "M.K." at 1080 when `mk`.
  void Module(const std::string& name, const std::string& title, bool mk = true) const {
    std::vector<uint8_t> bytes(mk ? 1084 : 600, 0);
    for (size_t i = 0; i < title.size() && i < 20; ++i) bytes[i] = static_cast<uint8_t>(title[i]);
    if (mk) {
      bytes[1080] = 'M';
      bytes[1081] = '.';
      bytes[1082] = 'K';
      bytes[1083] = '.';
    }
    Write(name, bytes);
  }

 private:
  std::filesystem::path original_;
  std::filesystem::path path_;
};

}  // namespace vext::test
