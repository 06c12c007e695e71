// Playing from the command line: the modules of the files and directories
// named there, in every format libxmp reads, played one after another on the
// player's own screen (browser/module_player). NextModuleKey and
// PreviousModuleKey (browser/module_player.h) move through the list; Esc (after
// its fade), q and Ctrl+C end it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_lists.h"

namespace vext {

// One module of a play list.
struct PlayItem {
  std::string directory;  // absolute: the directory of the file, or of its archive
  FileEntry entry;        // as the file list lists it: a module file or an archive member
  std::string name;       // how messages name it
  std::string file;       // the full name shown: as named or found, or the member's name
  std::string archive;    // the archive shown, as named or found; empty for a file
};

struct PlayList {
  std::vector<PlayItem> items;
  std::vector<std::string> skipped;  // "name: why", in the order found
};

// The play list of `names`, each absolute or taken from `base`. A file is one
// module file, whatever its name. A directory stands for the modules the file
// list shows in it, module files and archive members, in the list's order,
// and then for the other files in it that libxmp reads (other formats and
// channel counts, read-only files) or named as modules (".MOD", ".NST"), by
// name. A name that does not exist, a
// directory that cannot be entered and one without modules go to `skipped`.
// Uses the ModuleList, which is left empty; the current directory is the
// same afterwards.
PlayList BuildPlayList(const std::vector<std::string>& names, const std::string& base);

// The items in a random order drawn from `seed`.
void ShufflePlayList(PlayList& list, uint64_t seed);

// Plays the list from its first module until the last one has played, Esc,
// q or Ctrl+C ends the run, or the program is told to end; each song plays
// `loops` passes (0: until NextModuleKey). NextModuleKey goes on to the
// next module, PreviousModuleKey back to the one played before. A module that
// cannot be played is skipped (named in `skipped` once) and the list goes on
// in the direction it was going. The current directory is the same afterwards.
void RunPlayList(PlayList& list, int loops = 1);

}  // namespace vext
