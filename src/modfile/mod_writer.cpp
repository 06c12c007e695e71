#include "modfile/mod_writer.h"

#include <algorithm>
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

constexpr uint8_t OrderEntryMask = 0x3F;
constexpr uint16_t SmallInstrumentCount = 15;

uint16_t FileInstrumentCount(uint16_t instrumentCount) {
  return instrumentCount == SmallInstrumentCount ? SmallInstrumentCount : MaxInstruments;
}

// Appends `count` bytes of a block, completed with zeros where the block ends.
void AppendBlock(std::vector<uint8_t>& out, const Block& block, uint32_t count) {
  const uint32_t available = block ? std::min(count, block.size()) : 0;
  out.insert(out.end(), block.data(), block.data() + available);
  out.insert(out.end(), count - available, uint8_t{0});
}

std::vector<uint8_t> BuildImage(const Module& module, const PatternPlan& plan,
                                const FixedText<20>& title, uint16_t instrumentCount) {
  const uint16_t n = FileInstrumentCount(instrumentCount);
  size_t patternsWritten = std::max<size_t>(plan.kept.size(), 1);
  for (size_t p = 1; p <= MaxSongPositions; ++p) {
    patternsWritten = std::max<size_t>(patternsWritten, plan.orderList[p] + 1u);
  }

  std::vector<uint8_t> out;
  size_t expected = 20 + InstrumentHeaderBytes * n + 2 + MaxSongPositions + 4 +
                    patternsWritten * PatternBytes + FileTrailer.size();
  for (uint16_t i = 0; i < n; ++i) expected += 2u * SwapBytes(module.instruments[i].length);
  out.reserve(expected);

  FixedText<20> field = title;
  ZeroFill(field);
  out.insert(out.end(), field.chars.begin(), field.chars.end());
  for (uint16_t i = 0; i < n; ++i) {
    std::array<uint8_t, InstrumentHeaderBytes> header{};
    EncodeInstrumentHeader(module.instruments[i], header.data());
    out.insert(out.end(), header.begin(), header.end());
  }
  out.push_back(static_cast<uint8_t>(std::min<uint16_t>(module.songLength, MaxSongPositions)));
  out.push_back(static_cast<uint8_t>(module.restartPosition));
  out.insert(out.end(), plan.orderList.begin() + 1, plan.orderList.end());
  if (n == MaxInstruments) out.insert(out.end(), SignatureMK.begin(), SignatureMK.end());

  const Block none;
  for (size_t k = 0; k < patternsWritten; ++k) {
    const bool kept = k < plan.kept.size() && plan.kept[k] < module.patterns.size();
    AppendBlock(out, kept ? module.patterns[plan.kept[k]] : none, PatternBytes);
  }
  for (uint16_t i = 0; i < n; ++i) {
    const Instrument& instrument = module.instruments[i];
    const uint32_t bytes = 2u * SwapBytes(instrument.length);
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
  const uint16_t length = std::min<uint16_t>(module.songLength, MaxSongPositions);
  for (uint16_t p = 1; p <= length; ++p) plan.orderList[p] = module.orderList[p] & OrderEntryMask;
  const uint16_t count = std::min<uint16_t>(module.patternCount, MaxPatterns);
  for (uint16_t k = 0; k < count; ++k) plan.kept.push_back(k);

  const auto positions = std::span(plan.orderList).subspan(1, length);
  size_t p = 0;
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

size_t ExtensionDot(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.rfind('.');
  // No extension, or only a leading dot (a hidden name).
  return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

std::string BackupName(const std::string& hostName) {
  return hostName.substr(0, ExtensionDot(hostName)) + ".BAK";
}

std::string RescueName(const std::string& hostName, std::time_t when, std::string* extension) {
  const size_t slash = hostName.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = ExtensionDot(hostName);
  const std::string base = hostName.substr(start, dot == std::string::npos ? dot : dot - start);
  const std::string ext = dot == std::string::npos ? std::string() : hostName.substr(dot);
  std::tm local{};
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
  if (home.size() > 1 && path.rfind(home + "/", 0) == 0) return "~" + path.substr(home.size());
  return path;
}

// Writes the changed module to the rescue directory; the path written, or empty.
std::string WriteRescueCopy(const std::string& hostName, const std::vector<uint8_t>& image) {
  const std::string directory = RescueDirectory();
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  std::string extension;
  const std::string stem = RescueName(hostName, std::time(nullptr), &extension);
  std::string name;
  if (WriteNewFile(directory, stem, extension, image, &name) != 0) return {};
  return JoinPath(directory, name);
}

}  // namespace

SaveResult SaveModuleFile(bool inWorkDirectory, bool keepOpen) {
  Module& m = TheModule;
  if (m.entrySlot < 1 || m.entrySlot > ModuleCount()) {
    if (!keepOpen) ReleaseAllBlocks(m);
    return SaveResult::NotSaved;
  }
  const FileEntry& entry = ModuleSlot(m.entrySlot);
  const PatternPlan plan = PlanPatterns(m);
  const std::vector<uint8_t> image = BuildImage(m, plan, entry.title, entry.instrumentCount);
  const auto close = [&] {
    if (keepOpen) return;
    m.orderList = plan.orderList;
    m.patternCount = static_cast<uint16_t>(plan.kept.size());
    ReleaseAllBlocks(m);
  };

  // An archive member's work copy is a private file: the archive keeps the
  // previous version until the store succeeds, so it gets no backup.
  const std::string path =
      JoinPath(inWorkDirectory ? MemberDirectory : std::string(), entry.hostName);
  const std::string backup =
      Config.makeBackup != 0 && !inWorkDirectory ? BackupName(entry.hostName) : std::string();
  if (ReplaceFile(path, image, backup) == 0) {
    close();
    return SaveResult::Saved;
  }
  const std::string rescued = WriteRescueCopy(entry.hostName, image);
  if (!rescued.empty()) {
    ShowDataMessage("Unable to save " + Cp437(entry.hostName) + "; the changes are in " +
                    Cp437(ShownPath(rescued)));
    close();
    return SaveResult::Rescued;
  }
  ShowDataMessage("Unable to save " + Cp437(entry.hostName) +
                  " - nor a rescue copy: make room, then leave again");
  return SaveResult::NotSaved;
}

bool SaveModule(bool inWorkDirectory) {
  return SaveModuleFile(inWorkDirectory) == SaveResult::Saved;
}

}  // namespace vext
