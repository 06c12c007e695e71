#include "browser/play_list.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <random>
#include <set>

#include "audio/player.h"
#include "browser/archiver_runs.h"
#include "browser/module_player.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/text.h"
#include "modfile/archive_readers.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// The extensions of the formats libxmp reads besides MOD and NST, by which
// archive members are told to be modules (nothing is unpacked to look); the
// Amiga's prefix form ("XM.song") counts too.
constexpr std::array<std::string_view, 30> OtherModuleExtensions = {
    "XM",  "S3M", "IT",  "MTM", "669", "MED", "OKT", "OKTA", "FAR",  "STM",
    "ULT", "PTM", "DBM", "AMF", "MDL", "PSM", "UMX", "IMF",  "DSM",  "GDM",
    "RTM", "MGT", "LIQ", "AMS", "DMF", "FNK", "J2B", "MMD0", "MMD1", "MMD2"};

bool PlayableMemberName(const std::string& name) {
  if (IsModuleName(name)) return true;
  const std::string base = UpperCase(fs::path(name).filename().string());
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(base).substr(dot + 1);
  const std::string_view prefix = std::string_view(base).substr(0, base.find('.'));
  for (const std::string_view known : OtherModuleExtensions) {
    if (extension == known || prefix == known) return true;
  }
  return false;
}

// The kind of member an archive of this name holds; Module when it is none.
EntryKind ArchiveKind(const std::string& name) {
  const std::string upper = UpperCase(fs::path(name).extension().string());
  if (upper == ".ARJ") return EntryKind::ArjMember;
  if (upper == ".ARC") return EntryKind::ArcMember;
  if (upper == ".ZIP") return EntryKind::ZipMember;
  if (upper == ".LZH" || upper == ".LHA") return EntryKind::LzhMember;
  if (upper == ".ZOO") return EntryKind::ZooMember;
  return EntryKind::Module;
}

// Appends the members of the archive `archive` (in the current directory
// `here`) that are modules by their names, of every format, in the archive's
// order, but those in `listed` (archive, "/", member). Two members of one
// name are one entry (the archive run takes the last of them).
void AddArchiveMembers(PlayList& list, const std::string& here, const std::string& archive,
                       const std::string& shownArchive, std::set<std::string>& listed) {
  const EntryKind kind = ArchiveKind(archive);
  if (kind == EntryKind::Module) return;
  const auto members = ReadArchiveMembers(kind, archive);
  if (!members) return;
  for (const ArchiveMember& member : *members) {
    if (!member.file || !OpenableMemberName(member.name) || !PlayableMemberName(member.name) ||
        !listed.insert(archive + "/" + member.name).second) {
      continue;
    }
    PlayItem item;
    item.directory = here;
    item.entry.kind = kind;
    item.entry.hostName = member.name;
    item.entry.archiveName = archive;
    item.entry.title.assign(archive);
    item.entry.fileName.assign(ShownFileName(fs::path(member.name).filename().string()));
    item.name = shownArchive + " (" + member.name + ")";
    item.file = member.name;
    item.archive = shownArchive;
    list.items.push_back(std::move(item));
  }
}

void AddDirectory(PlayList& list, const std::string& path, const std::string& name) {
  const std::string back = CurrentDirectory();
  if (!ChangeDirectory(path)) {
    list.skipped.push_back(name + ": cannot be entered");
    return;
  }
  const std::string here = CurrentDirectory();
  SearchModules();
  const size_t before = list.items.size();
  std::set<std::string> listed;
  for (int slot = 1; slot <= ModuleCount(); ++slot) {
    const FileEntry& e = ModuleSlot(slot);
    if (e.kind != EntryKind::Module && !IsArchiveMember(e.kind)) continue;
    const bool member = IsArchiveMember(e.kind);
    const std::string shown = (fs::path(name) / (member ? e.archiveName : e.hostName)).string();
    listed.insert(member ? e.archiveName + "/" + e.hostName : e.hostName);
    list.items.push_back({here, e, member ? shown + " (" + e.hostName + ")" : shown,
                          member ? e.hostName : shown, member ? shown : std::string()});
  }
  FreeModuleList();
  // What the list does not show and libxmp plays: other formats and channel
  // counts, read-only files, modules the editor refuses for its own limits;
  // and every other module file, which is named when it cannot be played.
  // Archives: their members of other formats, and all of a read-only one.
  const std::vector<std::string> files = ReadableFileNames();
  for (const std::string& file : files) {
    if (Config.listArchives != 0 && IsArchiveName(file)) {
      AddArchiveMembers(list, here, file, (fs::path(name) / file).string(), listed);
    }
  }
  for (const std::string& file : files) {
    if (listed.count(file) != 0 || IsArchiveName(file)) continue;
    if (!IsModuleFileName(file) && !PlayerReadsFile(file)) continue;
    PlayItem item;
    item.directory = here;
    item.entry.kind = EntryKind::Module;
    item.entry.hostName = file;
    item.entry.fileName.assign(ShownFileName(file));
    item.name = item.file = (fs::path(name) / file).string();
    list.items.push_back(std::move(item));
  }
  ChangeDirectory(back);
  if (list.items.size() == before) list.skipped.push_back(name + ": no modules in it");
}

// Plays an archive member in slot 1 of the ModuleList: extracted by the
// archive run into its private directory, played from there, the run ended.
PlayerOutcome PlayArchiveMember(const ArchiverRow& row, const PlayerShown& shown,
                                const PlayerRun& run) {
  PlayerOutcome outcome;
  if (!RunArchiver(row.extractProgram, row.extractWords, 1, true)) {
    outcome.problem = ArchiverFailure(row, true);
    EndArchiveRun();
    return outcome;
  }
  outcome = PlayModuleFile(MemberCopyPath(1), shown, run);
  EndArchiveRun();
  return outcome;
}

// Plays item `i`.
PlayerOutcome PlayOne(const PlayItem& item, const PlayerShown& shown, const PlayerRun& run) {
  PlayerOutcome outcome;
  if (!ChangeDirectory(item.directory)) {
    outcome.problem = "its directory cannot be entered";
    return outcome;
  }
  if (item.entry.kind == EntryKind::Module) {
    return PlayModuleFile((fs::path(item.directory) / item.entry.hostName).string(), shown, run);
  }
  const ArchiverRow* row = ArchiverFor(item.entry.kind);
  if (row == nullptr) {
    outcome.problem = "not a module";
    return outcome;
  }
  FreeModuleList();
  auto entry = NewFileEntry();
  int nextSlot = 1;
  if (!entry) {
    outcome.problem = "not enough memory";
    return outcome;
  }
  *entry = item.entry;
  if (!AppendModuleEntry(nextSlot, std::move(entry))) {
    outcome.problem = "not enough memory";
    return outcome;
  }
  outcome = PlayArchiveMember(*row, shown, run);
  FreeModuleList();
  return outcome;
}

}  // namespace

PlayList BuildPlayList(const std::vector<std::string>& names, const std::string& base) {
  PlayList list;
  for (const std::string& name : names) {
    const fs::path path = fs::path(base) / name;  // an absolute name stays as it is
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      list.skipped.push_back(name + ": no such file or directory");
    } else if (fs::is_directory(status)) {
      AddDirectory(list, path.string(), name);
    } else if (ArchiveKind(name) != EntryKind::Module) {
      // An archive stands for its modules.
      const std::string back = CurrentDirectory();
      const size_t before = list.items.size();
      std::set<std::string> listed;
      if (ChangeDirectory(path.parent_path().string())) {
        AddArchiveMembers(list, CurrentDirectory(), path.filename().string(), name, listed);
      }
      ChangeDirectory(back);
      if (list.items.size() == before) list.skipped.push_back(name + ": no modules in it");
    } else {
      PlayItem item;
      item.directory = path.parent_path().string();
      item.entry.kind = EntryKind::Module;
      item.entry.hostName = path.filename().string();
      item.entry.fileName.assign(ShownFileName(item.entry.hostName));
      item.name = item.file = name;
      list.items.push_back(std::move(item));
    }
  }
  return list;
}

void ShufflePlayList(PlayList& list, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::shuffle(list.items.begin(), list.items.end(), random);
}

void RunPlayList(PlayList& list, int loops) {
  const std::string back = CurrentDirectory();
  const long count = static_cast<long>(list.items.size());
  std::vector<bool> failed(list.items.size(), false);
  // The nearest item from `from` in direction `step` that has not failed.
  const auto nearest = [&](long from, long step) -> std::optional<long> {
    for (long j = from + step; j >= 0 && j < count; j += step) {
      if (!failed[static_cast<size_t>(j)]) return j;
    }
    return std::nullopt;
  };
  long direction = 1;
  std::optional<long> at = nearest(-1, 1);
  while (at && !QuitRequested()) {
    const long i = *at;
    const PlayItem& item = list.items[static_cast<size_t>(i)];
    const PlayerShown shown{static_cast<int>(i + 1), static_cast<int>(count), item.file,
                            item.archive};
    const PlayerRun run{loops, nearest(i, 1).has_value(), nearest(i, -1).has_value()};
    const PlayerOutcome outcome = PlayOne(item, shown, run);
    switch (outcome.end) {
      case PlayerEnd::NotPlayed:
        failed[static_cast<size_t>(i)] = true;
        list.skipped.push_back(item.name + ": " + outcome.problem);
        at = nearest(i, direction);
        // Nothing left to go back to: on from here.
        if (!at && direction < 0) at = nearest(i, direction = 1);
        break;
      case PlayerEnd::Stopped:
      case PlayerEnd::Quit:
        at.reset();
        break;
      case PlayerEnd::Previous:
        direction = -1;
        at = nearest(i, direction);
        break;
      default:
        direction = 1;
        at = nearest(i, direction);
        break;
    }
  }
  FreeModuleList();
  ChangeDirectory(back);
}

}  // namespace vext
