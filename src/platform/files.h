// Host files and directories, and the program's own directory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vext {

// The directory of the executable (where the help file lives). Tests may point
// it elsewhere with SetProgramDirectory; an empty text restores the real one.
std::string ProgramDirectory();
void SetProgramDirectory(const std::string& directory);

// Where the configuration file lives: the program's directory when the user may
// write there, else $XDG_CONFIG_HOME/vext (or ~/.config/vext), created on demand.
std::string ConfigDirectory();

// The user's home directory ($HOME, else the password database, else "/").
std::string HomeDirectory();

// The process's current directory, "" when it cannot be read.
std::string CurrentDirectory();
// Makes `path` current; "~" and "~/..." name the home directory. False on failure.
bool ChangeDirectory(const std::string& path);

bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Read-only as the editor understands it (the DOS attribute, set on purpose):
// the permission bits give nobody write permission. A file the user may read
// but not write (another user's, on a read-only mount) is not read-only.
bool IsReadOnly(const std::string& path);
bool DeleteFile(const std::string& path);

// Reads up to `limit` bytes of a file; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path, size_t limit = SIZE_MAX);

// A new version of a file, written out of sight and put in its place whole.
// Open makes an unnamed file in the file's directory (a named hidden one only
// where the file system has no unnamed files), with the permissions of the file
// it replaces, or 0644; Commit flushes it to disk, gives it a name beside the
// old file and renames it over `path`. Until then the old file is untouched,
// and a file that is discarded (or a program that is killed) leaves nothing
// behind. The first failure sticks: later writes do nothing and Commit returns
// it.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // 0 or the errno of the failure.
  int Open(const std::string& path);
  bool Write(const void* data, size_t size);
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // Puts the file in place. When `backup` is given, differs from `path` and the
  // file exists, the old file becomes `backup` first, replacing an older one
  // (a hard link, so the old file stays in its place until the new one
  // arrives). 0 or the errno of the failure; on failure the old file is in its
  // place and the new one is gone; the final rename failing leaves the backup
  // holding the old file too.
  int Commit(const std::string& backup = {});
  // Puts the file in place only when `path` names no file: EEXIST otherwise.
  int CommitNew();
  // Drops the new file; the old one stays as it was.
  void Discard();

 private:
  int Fail(int error);
  int Flush();
  int Finish(const std::string& backup);

  std::string path_;
  std::string temporaryPath_;  // the named temporary file, when there is one
  int fd_ = -1;
  int error_ = 0;
};

// The file `path` leads to: each symbolic link is replaced by its target
// (relative to the link's directory) until a name that is no link, which need
// not exist. `path` itself when it is no link; empty after 40 links (a loop).
// Saves of the user's files write to what this gives, so a link stays a link
// and its target gets the new contents.
std::string FollowLinks(const std::string& path);

// Which file stands at a name: its device, inode, size and modification time.
// Equal versions mean nobody wrote the file in between.
struct DiskVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const DiskVersion&) const = default;
};
// The version at `path` (links followed); nullopt when no regular file is there.
std::optional<DiskVersion> DiskVersionOf(const std::string& path);

// What the last failed write of a PendingFile (or ReplaceFile, WriteNewFile)
// came up against: the errno and the file it concerns (the file itself, its
// backup, or the directory the new version is made in).
struct WriteFailure {
  int error = 0;
  std::string path;
};
const WriteFailure& LastWriteFailure();
// The cause of a failed write in a few words: "permission denied", "no space
// left", "read-only file system", "a directory", or the system's text.
std::string WriteFailureReason(int error);

// Replaces a file safely with `bytes`, as PendingFile does.
int ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes,
                const std::string& backup = {});

// Writes `bytes` to a new file in `directory` named `stem` + `extension`, or
// `stem`-2 + `extension` and so on when that name is taken: never over a file
// that exists. The name used goes to `name`. 0 or the errno of the failure.
int WriteNewFile(const std::string& directory, const std::string& stem,
                 const std::string& extension, const std::vector<uint8_t>& bytes,
                 std::string* name);

// As WriteNewFile, with the free name made as the program's kept copies are
// named: `stem` and a number, then `extension` ("SONG1.MOD", "SONG2.MOD").
int WriteNumberedFile(const std::string& directory, const std::string& stem,
                      const std::string& extension, const std::vector<uint8_t>& bytes,
                      std::string* name);

// A save that a killed program left unfinished, as the next start found it and
// what it did about it (RecoverInterruptedSaves).
struct RecoveredSave {
  enum class Outcome {
    NewVersionPlaced,  // the name was empty: the complete new version took it
    OldVersionBack,    // the name was empty: the old version came back from the backup
    KeptAs,            // the name holds the old version; the new one is kept as `keptAs`
  };
  std::string name;  // the file's name in the directory
  Outcome outcome = Outcome::KeptAs;
  std::string keptAs;
};
// Finishes or undoes the saves in `directory` that a killed program left (the
// trace each save keeps while it renames), so that every name holds its old or
// its new version whole and the backup holds what it held; a new version that
// did not reach its name is kept under a free name unless it equals the file.
// Temporary files of saves that never completed are removed. Saves of a
// program still running, and files of other users, are left alone. What was
// done where a file came back or a copy was kept (nothing for a mere clean-up).
std::vector<RecoveredSave> RecoverInterruptedSaves(const std::string& directory);

// True when both paths name one file (through links or other names too).
bool SameFile(const std::string& a, const std::string& b);

// Where the program keeps the user's data: $XDG_DATA_HOME/vext, or
// ~/.local/share/vext.
std::string DataDirectory();
// Where changed modules that could not be saved are kept: DataDirectory()/rescue.
std::string RescueDirectory();

// The file operations of a PendingFile, for the fault hook. Trace: the note
// that lets the next start finish or undo the save is written; Named: the
// complete new version got its temporary name; Backup: the old file becomes
// the backup; Replace: the new version takes the file's name; Done: the save
// is complete and its trace goes.
enum class WriteStep { CreateTemporary, Write, Flush, Backup, Replace, Trace, Named, Done };

// Test double for failures a test cannot cause on a real disk (a full disk, a
// failing rename, permission refused to a user who may write anything): the
// hook sees each step before it runs and returns the errno the step fails with,
// or 0 to let it run. An empty hook clears it.
void SetWriteFaultHook(std::function<int(WriteStep)> hook);
// The errno the hook gives `step`, or 0.
int WriteFault(WriteStep step);

// Test double for file systems without hard links or unnamed files (FAT,
// exFAT, some network mounts): while set, making an unnamed file fails with
// EOPNOTSUPP and making a hard link with EPERM, as there.
void SimulateNoHardLinks(bool on);

// Joins a directory and a name with one "/".
std::string JoinPath(const std::string& directory, const std::string& name);

// Resets what tests may have changed.
void ResetFiles();

}  // namespace vext
