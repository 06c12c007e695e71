/*
 * Turns the open module into a file image and writes it to its list entry's file. PlanPatterns
 * drops the patterns no song position uses and renumbers the order list. BuildImage lays out the
 * title, headers, order list, kept patterns, samples and trailer from that plan. SaveModuleFile
 * compares the image with the file as it was read (TheModule.loaded), then leaves the file alone,
 * puts a numbered copy beside a file changed on disk, replaces the file (with an optional backup),
 * or falls back to a rescue copy. Unless keepOpen is set, the module's order list and patternCount
 * take the plan's values before its blocks are released.
 */
#include "modfile/mod_writer.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <span>

#include "core/blocks.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/screen_setup.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace vext {
namespace {

// Only the low 6 bits of an order entry name a pattern, the same bits the reader uses to count
// patterns.
constexpr uint8_t OrderEntryMask = 0x3F;
constexpr uint16_t SmallInstrumentCount = 15;

// Only exactly 15 gives a short file; 0, 16 or 31 all give MaxInstruments headers.
uint16_t FileInstrumentCount(uint16_t instrumentCount) {
  return instrumentCount == SmallInstrumentCount ? SmallInstrumentCount : MaxInstruments;
}

// Appends `count` bytes of a block, completed with zeros where the block ends.
void AppendBlock(std::vector<uint8_t>& out, const Block& block, uint32_t count) {
  // A null block adds nothing but zeros; a 100-byte block asked for 1024 bytes adds its 100 bytes
  // and then 924 zeros.
  const uint32_t available = block ? std::min(count, block.size()) : 0;
  out.insert(out.end(), block.data(), block.data() + available);
  out.insert(out.end(), count - available, uint8_t{0});
}

std::vector<uint8_t> BuildImage(const Module& module, const PatternPlan& plan,
                                const FixedText<20>& title, uint16_t instrumentCount) {
  const uint16_t n = FileInstrumentCount(instrumentCount);
  // The reader expects 1 + the highest order entry patterns, so that many are written even past
  // the kept ones. Positions beyond the song length are 0 in the plan. A kept list of 3 with an
  // entry of 5 writes 6 patterns, the last three empty.
  size_t patternsWritten = std::max<size_t>(plan.kept.size(), 1);
  for (size_t p = 1; p <= MaxSongPositions; ++p) {
    patternsWritten = std::max<size_t>(patternsWritten, plan.orderList[p] + 1u);
  }

  std::vector<uint8_t> out;
  // Instrument lengths are held in file byte order, so SwapBytes gives the length in words and
  // twice that gives the sample's bytes.
  size_t expected = 20 + InstrumentHeaderBytes * n + 2 + MaxSongPositions + 4 +
                    patternsWritten * PatternBytes + FileTrailer.size();
  for (uint16_t i = 0; i < n; ++i) expected += 2u * SwapBytes(module.instruments[i].length);
  out.reserve(expected);

  FixedText<20> field = title;
  // Works on a copy, so the entry's title is unchanged and the field has zeros after its text.
  ZeroFill(field);
  out.insert(out.end(), field.chars.begin(), field.chars.end());
  for (uint16_t i = 0; i < n; ++i) {
    std::array<uint8_t, InstrumentHeaderBytes> header{};
    EncodeInstrumentHeader(module.instruments[i], header.data());
    out.insert(out.end(), header.begin(), header.end());
  }
  // The count is limited to the 128 order slots that a single byte must hold.
  out.push_back(static_cast<uint8_t>(std::min<uint16_t>(module.songLength, MaxSongPositions)));
  out.push_back(static_cast<uint8_t>(module.restartPosition));
  // Slot 0 of the order list is unused; the file holds positions 1..128.
  out.insert(out.end(), plan.orderList.begin() + 1, plan.orderList.end());
  // Only 31-instrument files get the signature; without it the patterns of a 15-instrument file
  // start at 600.
  if (n == MaxInstruments) out.insert(out.end(), SignatureMK.begin(), SignatureMK.end());

  const Block none;
  for (size_t k = 0; k < patternsWritten; ++k) {
    // A position past the kept list, or a kept number outside the module's patterns, writes an
    // all-zero pattern.
    const bool kept = k < plan.kept.size() && plan.kept[k] < module.patterns.size();
    AppendBlock(out, kept ? module.patterns[plan.kept[k]] : none, PatternBytes);
  }
  for (uint16_t i = 0; i < n; ++i) {
    const Instrument& instrument = module.instruments[i];
    const uint32_t bytes = 2u * SwapBytes(instrument.length);
    // Zero-length instruments have no sample bytes, as the reader expects.
    if (bytes != 0) AppendBlock(out, instrument.sampleData, bytes);
  }
  out.insert(out.end(), FileTrailer.begin(), FileTrailer.end());
  return out;
}

// Releases every pattern and sample block of the module.
void ReleaseAllBlocks(Module& module) {
  for (Block& pattern : module.patterns) FreeBlock(pattern);
  for (Instrument& instrument : module.instruments) FreeBlock(instrument.sampleData);
}

}  // namespace

PatternPlan PlanPatterns(const Module& module) {
  PatternPlan plan;
  // The same clamped length as the image, so positions past it stay 0.
  const uint16_t length = std::min<uint16_t>(module.songLength, MaxSongPositions);
  for (uint16_t p = 1; p <= length; ++p) plan.orderList[p] = module.orderList[p] & OrderEntryMask;
  const uint16_t count = std::min<uint16_t>(module.patternCount, MaxPatterns);
  for (uint16_t k = 0; k < count; ++k) plan.kept.push_back(k);

  const auto positions = std::span(plan.orderList).subspan(1, length);
  size_t p = 0;
  // When pattern p is unused, it is erased and each higher entry counts one down, so p is not
  // advanced. With patterns 0..2 and positions {0, 2}: p = 1 is unused, the entry 2 becomes 1 and
  // kept becomes {0, 2}; the loop then finds 1 and ends.
  while (p < plan.kept.size()) {
    if (std::find(positions.begin(), positions.end(), p) != positions.end()) {
      ++p;
      continue;
    }
    for (uint8_t& entry : positions) {
      if (entry > p) --entry;
    }
    plan.kept.erase(plan.kept.begin() + static_cast<std::ptrdiff_t>(p));
  }
  return plan;
}

std::vector<uint8_t> ModuleFileBytes(const Module& module, const FixedText<20>& title,
                                     uint16_t instrumentCount) {
  return BuildImage(module, PlanPatterns(module), title, instrumentCount);
}

// The test dot <= start rejects both a dot inside the directory part ("a.b/song") and a leading
// dot (".hidden").
size_t ExtensionDot(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.rfind('.');
  // No extension, or only a leading dot (a hidden name).
  return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

std::string BackupName(const std::string& hostName) {
  // With npos, substr keeps the whole name, so ".BAK" is appended.
  return hostName.substr(0, ExtensionDot(hostName)) + ".BAK";
}

namespace {

// Lowers ASCII letters only; other bytes stay as they are.
std::string Lowered(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

// Module files are the ones the list shows as such.
bool IsModuleFileName(const std::string& name) {
  const size_t dot = ExtensionDot(name);
  if (dot == std::string::npos) return false;
  const std::string extension = Lowered(name.substr(dot));
  return extension == ".mod" || extension == ".nst";
}

}  // namespace

// If the directory cannot be listed, or stops being listable, the loop ends and the short backup
// name is used. The file's own name is skipped by an exact comparison, so "song.MOD" beside
// "song.mod" still counts as a clash.
std::string BackupPathFor(const std::string& path) {
  const std::string shortBackup = BackupName(path);
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string own = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string wanted = Lowered(BackupName(own));
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == own || !IsModuleFileName(name)) continue;
    if (Lowered(BackupName(name)) == wanted) return path + ".BAK";
  }
  return shortBackup;
}

std::string RescueName(const std::string& hostName, std::time_t when, std::string* extension) {
  const size_t slash = hostName.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = ExtensionDot(hostName);
  // The base excludes the directory part: the rescue copy is named by the file name alone.
  const std::string base = hostName.substr(start, dot == std::string::npos ? dot : dot - start);
  const std::string ext = dot == std::string::npos ? std::string() : hostName.substr(dot);
  std::tm local{};
  // The thread-safe form of localtime, which fills `local` in place.
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &local);
  if (extension) *extension = ext;
  return base + stamp;
}

namespace {

// The directory as the user writes it: the home directory as "~".
std::string ShownPath(const std::string& path) {
  const std::string home = HomeDirectory();
  // A home of "/" or an empty one is never shortened.
  if (home.size() > 1 && path.rfind(home + "/", 0) == 0) return "~" + path.substr(home.size());
  return path;
}

// Writes the changed module to the rescue directory; the path written, or empty.
// The errno of a failure goes to `error`.
std::string WriteRescueCopy(const std::string& hostName, const std::vector<uint8_t>& image,
                            int& error) {
  const std::string directory = RescueDirectory();
  std::error_code ec;
  // A directory that already exists is not an error; any other failure ends the copy with its
  // error code.
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    error = ec.value();
    return {};
  }
  std::string extension;
  const std::string stem = RescueName(hostName, std::time(nullptr), &extension);
  std::string name;
  error = WriteNewFile(directory, stem, extension, image, &name);
  if (error != 0) return {};
  return JoinPath(directory, name);
}

}  // namespace

namespace {

// Why the last write failed, for a message: "permission denied", or, when the
// backup refused it, the backup and why ("SONG.BAK: a directory").
std::string FailureCause(const std::string& backup = {}) {
  const WriteFailure& failure = LastWriteFailure();
  // A failure recorded without an errno is reported as EIO.
  if (failure.error == 0) return WriteFailureReason(EIO);
  const std::string reason = WriteFailureReason(failure.error);
  // The cause names the backup only when the failure was on the backup's own path.
  if (backup.empty() || failure.path != backup) return reason;
  return Cp437(backup.substr(backup.rfind('/') + 1)) + ": " + reason;
}

}  // namespace

SaveResult SaveModuleFile(bool inWorkDirectory, std::string* problem, bool keepOpen) {
  Module& m = TheModule;
  if (m.entrySlot < 1 || m.entrySlot > ModuleCount()) {
    if (!keepOpen) ReleaseAllBlocks(m);
    return SaveResult::NotSaved;
  }
  const FileEntry& entry = ModuleSlot(m.entrySlot);
  // One plan serves both the image and close(), so after closing the module matches what was
  // written.
  const PatternPlan plan = PlanPatterns(m);
  const std::vector<uint8_t> image = BuildImage(m, plan, entry.title, entry.instrumentCount);
  // The order list and patternCount must change before the blocks go, so the module describes the
  // renumbered patterns. With keepOpen nothing changes.
  const auto close = [&] {
    if (keepOpen) return;
    m.orderList = plan.orderList;
    m.patternCount = static_cast<uint16_t>(plan.kept.size());
    ReleaseAllBlocks(m);
  };
  // A change that changes nothing costs no version: the file and its backup
  // stay as they are.
  if (m.loaded.known && image.size() == m.loaded.size && BytesHash(image) == m.loaded.hash) {
    close();
    return SaveResult::Unchanged;
  }

  // An archive member's work copy is a private file: the archive keeps the
  // previous version until the store succeeds, so it gets no backup, and no
  // link there is followed.
  const std::string named =
      JoinPath(inWorkDirectory ? MemberDirectory : std::string(), entry.hostName);
  // An empty result from FollowLinks is reported as ELOOP, and `path` falls back to the given name
  // for the messages.
  std::string path = inWorkDirectory ? named : FollowLinks(named);
  int error = 0;
  if (path.empty()) {
    path = named;
    error = ELOOP;
  }
  // Someone else saved the file since it was read: theirs stays, ours goes
  // beside it. A file only touched (its time changed, its bytes not) is the
  // one that was read.
  const auto changedOnDisk = [&] {
    // The cheap version check comes first; only when it differs are the bytes read. A file that
    // cannot be read counts as changed.
    const std::optional<DiskVersion> now = DiskVersionOf(path);
    if (!now || *now == m.loaded.version) return false;
    const std::optional<std::vector<uint8_t>> bytes = ReadFileBytes(path);
    return !bytes || bytes->size() != m.loaded.size || BytesHash(*bytes) != m.loaded.hash;
  };
  // Without a known loaded state nothing can be compared, so the file is replaced as usual.
  if (error == 0 && m.loaded.known) {
    if (changedOnDisk()) {
      const size_t slash = path.rfind('/');
      const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
      const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
      const size_t dot = ExtensionDot(base);
      std::string kept;
      if (WriteNumberedFile(directory, base.substr(0, dot),
                            dot == std::string::npos ? std::string() : base.substr(dot), image,
                            &kept) == 0) {
        // Beside a link's target the copy is named with its directory.
        const std::string shown = path == named ? kept : JoinPath(directory, kept);
        ShowDataMessage(Cp437(entry.hostName) +
                        " was changed on disk since it was opened; your changes are in " +
                        Cp437(shown));
        close();
        return SaveResult::KeptBeside;
      }
      // If the numbered copy fails, error is set, which skips the replace and leads to a rescue
      // copy.
      error = LastWriteFailure().error != 0 ? LastWriteFailure().error : EIO;
    }
  }
  // An empty backup name tells ReplaceFile to make no backup.
  const std::string backup =
      Config.makeBackup != 0 && !inWorkDirectory ? BackupPathFor(path) : std::string();
  if (error == 0 && ReplaceFile(path, image, backup) == 0) {
    // Editing goes on: the file as written is now the one the next save
    // compares with.
    if (keepOpen) {
      m.loaded.size = image.size();
      m.loaded.hash = BytesHash(image);
      const std::optional<DiskVersion> now = DiskVersionOf(path);
      m.loaded.known = now.has_value();
      if (now) m.loaded.version = *now;
    }
    close();
    return SaveResult::Saved;
  }
  // An error from the earlier steps takes precedence over the last write failure.
  const std::string cause = error != 0 ? WriteFailureReason(error) : FailureCause(backup);
  int rescueError = 0;
  const std::string rescued = WriteRescueCopy(entry.hostName, image, rescueError);
  if (!rescued.empty()) {
    ShowDataMessage("Unable to save " + Cp437(entry.hostName) + " (" + cause +
                    "); the changes are in " + Cp437(ShownPath(rescued)));
    close();
    return SaveResult::Rescued;
  }
  const std::string message = "Unable to save " + Cp437(entry.hostName) + " (" + cause +
                              ") - nor a rescue copy (" + WriteFailureReason(rescueError) + ")";
  // With `problem` given, the caller shows the message; nothing waits for a key here.
  if (problem) {
    *problem = message;
  } else {
    ShowDataMessage(message);
  }
  return SaveResult::NotSaved;
}

// KeptBeside and Rescued give false even though the module's blocks were released.
bool SaveModule(bool inWorkDirectory) {
  const SaveResult result = SaveModuleFile(inWorkDirectory);
  return result == SaveResult::Saved || result == SaveResult::Unchanged;
}

}  // namespace vext
