#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "audio/player.h"
#include "modfile/archive_readers.h"
#include "platform/console.h"
#include "platform/video.h"
#include "support/test_platform.h"

namespace vext::fuzz {
namespace {

std::string workPath;
std::string startPath;  // libFuzzer reads its corpus relative to it
Micros now = 0;

void InstallClock() {
  now = 0;
  // A wait only moves the time on, so ShowError and the like return at once.
  SetClock({[] { return now; }, [](Micros deadline) { now = std::max(now + 1, deadline); }, [] {}});
}

// Memory-backed when the machine has it: every input is written as a file.
std::filesystem::path FuzzTempRoot() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

void RemoveWorkDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(workPath, ec);
}

}  // namespace

void Prepare() {
  if (workPath.empty()) {
    std::string pattern = (FuzzTempRoot() / "vext-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    workPath = std::filesystem::canonical(pattern).string();
    startPath = std::filesystem::current_path().string();
    std::atexit(RemoveWorkDirectory);
    ResetState();
  }
  if (::chdir(workPath.c_str()) != 0) std::abort();
}

void ResetState() {
  test::ResetAllState();
  SetAudioOutput(AudioOutput::Clock);
  SetScreenLines(25);
  InstallClock();
  if (::chdir(startPath.c_str()) != 0) std::abort();
}

const std::string& WorkPath() {
  return workPath;
}

void WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen((std::filesystem::path(workPath) / name).c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void ReadMembersAndMakeArchivesOfThem(EntryKind kind, const std::string& name) {
  const auto members = ReadArchiveMembers(kind, name);
  if (!members) return;
  int made = 0;
  for (const ArchiveMember& member : *members) {
    // A few are enough to reach every path; each copy reads its member.
    if (!member.file || ++made > 4) continue;
    OneMemberArchive(kind, name, member);
  }
}

}  // namespace vext::fuzz
