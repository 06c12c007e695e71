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
// Read-only as the editor understands it: the permission bits give nobody write
// permission, or the user may not write the file.
bool IsReadOnly(const std::string& path);
bool DeleteFile(const std::string& path);

// Reads up to `limit` bytes of a file; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path, size_t limit = SIZE_MAX);

// Replaces a file safely: writes a temporary file in the same directory (with
// the permissions of the file it replaces, or 0644), flushes it to disk and
// renames it over `path`. When `backup` is given, differs from `path` and the
// file exists, the old file becomes `backup` first, replacing an older one; a
// hard link keeps the old file in its place until the new one arrives. Returns
// 0 or the errno of the failure. On failure the old file is in its place and no
// temporary file is left; a failure before the backup step leaves an older
// backup as it was, the final rename failing leaves the backup holding the old
// file too.
int ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes,
                const std::string& backup = {});

// The file operations of ReplaceFile, for the fault hook.
enum class WriteStep { CreateTemporary, Write, Flush, Backup, Replace };

// Test double for failures a test cannot cause on a real disk (a full disk, a
// failing rename, permission refused to a user who may write anything): the
// hook sees each step before it runs and returns the errno the step fails with,
// or 0 to let it run. An empty hook clears it.
void SetWriteFaultHook(std::function<int(WriteStep)> hook);
// The errno the hook gives `step`, or 0.
int WriteFault(WriteStep step);

// Joins a directory and a name with one "/".
std::string JoinPath(const std::string& directory, const std::string& name);

// Resets what tests may have changed.
void ResetFiles();

}  // namespace vext
