#include "browser/play_list.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>

#include "browser/archiver_runs.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "editor/editing_flow.h"
#include "editor/play_screen.h"
#include "modfile/mod_reader.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

void AddDirectory(PlayList& list, const std::string& path, const std::string& name) {
  const std::string back = CurrentDirectory();
  if (!ChangeDirectory(path)) {
    list.skipped.push_back(name + ": cannot be entered");
    return;
  }
  const std::string here = CurrentDirectory();
  SearchModules();
  const size_t before = list.items.size();
  for (int slot = 1; slot <= ModuleCount(); ++slot) {
    const FileEntry& e = ModuleSlot(slot);
    if (e.kind != EntryKind::Module && !IsArchiveMember(e.kind)) continue;
    const std::string shown =
        (fs::path(name) / (IsArchiveMember(e.kind) ? e.archiveName : e.hostName)).string();
    list.items.push_back(
        {here, e, IsArchiveMember(e.kind) ? shown + " (" + e.hostName + ")" : shown});
  }
  FreeModuleList();
  ChangeDirectory(back);
  if (list.items.size() == before) list.skipped.push_back(name + ": no modules in it");
}

// The reader's messages are shown as always and kept: the last one says why a
// module did not load.
struct KeptMessages {
  std::vector<std::string> messages;
  KeptMessages() {
    ErrorMessageHandler = [this](const std::string& message) {
      messages.push_back(message);
      ShowErrorOnScreen(message);
    };
  }
  ~KeptMessages() { ErrorMessageHandler = nullptr; }
  KeptMessages(const KeptMessages&) = delete;
  KeptMessages& operator=(const KeptMessages&) = delete;
  std::string Last(const std::string& otherwise) const {
    return messages.empty() ? otherwise : messages.back();
  }
};

// Plays a module file or archive member in slot 1 of the ModuleList as Space on
// the file list does. "" when it played (LastPlayEnd says how it ended), else
// why it could not be played.
std::string PlayModuleFile(const FileEntry& entry) {
  if (const std::string problem = ModuleFileProblem(entry.hostName, entry.instrumentCount);
      !problem.empty()) {
    return problem;
  }
  ListScroll = 0;
  KeptMessages kept;
  if (!EditModule(1, false)) return kept.Last("cannot be loaded");
  return LastPlayEnd == PlayEnd::NotPlayed ? kept.Last("cannot be played") : "";
}

std::string PlayArchiveMember(const ArchiverRow& row) {
  if (!RunArchiver(row.extractProgram, row.extractWords, 1, true)) {
    const std::string failure = ArchiverFailure(row, true);
    EndArchiveRun();
    ShowError(failure);
    return failure;
  }
  ListScroll = 0;
  std::string problem;
  {
    KeptMessages kept;
    if (!EditModule(1, true)) {
      problem = kept.Last("cannot be loaded");
    } else if (LastPlayEnd == PlayEnd::NotPlayed) {
      problem = kept.Last("cannot be played");
    }
  }
  // Playing changes nothing, so nothing is stored; should the module have
  // changed all the same, its copy is kept as the file list keeps it.
  if (!RunArchiver(row.storeProgram, row.storeWords, 1, false)) {
    const std::string keptCopy = KeepEditedCopy(1);
    ShowDataMessage(ArchiverFailure(row, false) +
                    (keptCopy.empty() ? "" : "; kept as " + Cp437(keptCopy)));
  }
  EndArchiveRun();
  return problem;
}

// Plays item `i`: "" when it played, else why not.
std::string PlayOne(const PlayItem& item) {
  LastPlayEnd = PlayEnd::NotPlayed;
  if (!ChangeDirectory(item.directory)) return "its directory cannot be entered";
  FreeModuleList();
  auto entry = NewFileEntry();
  if (!entry) return "not enough memory";
  *entry = item.entry;
  int nextSlot = 1;
  if (!AppendModuleEntry(nextSlot, std::move(entry))) return "not enough memory";
  TheModule.playOnly = true;
  if (item.entry.kind == EntryKind::Module) {
    if (!ReadModuleHeader(1, false)) return "cannot be read";
    return PlayModuleFile(ModuleSlot(1));
  }
  const ArchiverRow* row = ArchiverFor(item.entry.kind);
  return row ? PlayArchiveMember(*row) : "not a module";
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
    } else {
      PlayItem item;
      item.directory = path.parent_path().string();
      item.entry.kind = EntryKind::Module;
      item.entry.hostName = path.filename().string();
      item.entry.fileName.assign(ShownFileName(item.entry.hostName));
      item.name = name;
      list.items.push_back(std::move(item));
    }
  }
  return list;
}

void ShufflePlayList(PlayList& list, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::shuffle(list.items.begin(), list.items.end(), random);
}

void RunPlayList(PlayList& list) {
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
    PlayListKeys = {nearest(i, 1).has_value(), nearest(i, -1).has_value()};
    const PlayItem& item = list.items[static_cast<size_t>(i)];
    const std::string problem = PlayOne(item);
    if (!problem.empty()) {
      failed[static_cast<size_t>(i)] = true;
      list.skipped.push_back(item.name + ": " + problem);
      at = nearest(i, direction);
      // Nothing left to go back to: on from here.
      if (!at && direction < 0) at = nearest(i, direction = 1);
      continue;
    }
    switch (LastPlayEnd) {
      case PlayEnd::Stopped:
        at.reset();
        break;
      case PlayEnd::PreviousModule:
        direction = -1;
        at = nearest(i, direction);
        break;
      default:
        direction = 1;
        at = nearest(i, direction);
        break;
    }
  }
  PlayListKeys = {};
  FreeModuleList();
  ChangeDirectory(back);
}

}  // namespace vext
