/*
 * Converts the settings record to and from its fixed file image, and loads and saves it. Three
 * tables pair each file offset with a member pointer, so encoding and decoding walk the same
 * fields. LoadConfiguration decodes a file with a valid header into Config, derives
 * TrackColourPairs from two colour entries, and copies the colours to ColourBackup.
 * SaveConfiguration puts ColourBackup back, pulls live values through the RuntimeSettings hooks,
 * and writes the image to the path that links lead to.
 */
#include "core/config.h"

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace vext {

ConfigRecord Config;
std::array<uint8_t, 16> ColourBackup = DefaultColours;
std::array<ColourPair, 4> TrackColourPairs = BuiltInTrackColourPairs;
ConfigRuntimeHooks RuntimeSettings;

namespace {

// The one-byte settings and their offsets in the file.
struct ByteSetting {
  size_t offset;
  // Points to the record field that the byte at `offset` holds.
  uint8_t ConfigRecord::*field;
};

// The byte offsets leave gaps for the words: 266–267 hold blankerMinutes and 269–270 hold
// mixingRate, around deviceLetter at 268. effectEntry sits at 254, inside the header block.
constexpr std::array<ByteSetting, 16> ByteSettings = {{
    {ConfigEffectEntryOffset, &ConfigRecord::effectEntry},
    {255, &ConfigRecord::makeBackup},
    {256, &ConfigRecord::listArchives},
    {257, &ConfigRecord::polyphonicPreview},
    {258, &ConfigRecord::rowNumbers},
    {259, &ConfigRecord::playScreenDisplays},
    {260, &ConfigRecord::keyHelpLine},
    {261, &ConfigRecord::beepOnError},
    {262, &ConfigRecord::warnCorrupt},
    {263, &ConfigRecord::ptOn},
    {264, &ConfigRecord::trackColours},
    {265, &ConfigRecord::sortOrder},
    {ConfigDeviceLetterOffset, &ConfigRecord::deviceLetter},
    {271, &ConfigRecord::playDisplayMode},
    {272, &ConfigRecord::screenMode},
    {273, &ConfigRecord::fadeOutSpeed},
}};

struct WordSetting {
  size_t offset;
  uint16_t ConfigRecord::*field;
};

// Both words are stored low byte first.
constexpr std::array<WordSetting, 2> WordSettings = {{
    {ConfigBlankerMinutesOffset, &ConfigRecord::blankerMinutes},
    {ConfigMixingRateOffset, &ConfigRecord::mixingRate},
}};

struct DirectorySetting {
  size_t offset;
  std::string ConfigRecord::*field;
};

// Each field is 256 bytes: 274 + 256 = 530, 530 + 256 = 786, and 786 + 256 = 1042, where the 16
// colours begin and end at 1058, the file size.
constexpr std::array<DirectorySetting, 3> DirectorySettings = {{
    {ConfigModuleDirOffset, &ConfigRecord::moduleDir},
    {ConfigSampleDirOffset, &ConfigRecord::sampleDir},
    {ConfigWorkDirOffset, &ConfigRecord::workDir},
}};

// True when the file holds the `width` bytes at `offset`.
bool Present(std::span<const uint8_t> file, size_t offset, size_t width) {
  // For example, a 300-byte file holds the length byte at 274 but not the 255 bytes after it.
  return file.size() >= offset + width;
}

}  // namespace

std::string ConfigFilePath() {
  return JoinPath(ConfigDirectory(), std::string(ConfigFileName));
}

std::vector<uint8_t> EncodeConfiguration(const ConfigRecord& record) {
  // The image starts zeroed, so the rest of the header block and the unused bytes of each text
  // field are written as 0.
  std::vector<uint8_t> file(ConfigFileBytes, 0);
  // The 29-byte header ends well before the device name at 128 and effectEntry at 254, so the
  // later writes into the header block do not overlap it.
  std::copy(ConfigHeader.begin(), ConfigHeader.end(), file.begin());
  for (const ByteSetting& s : ByteSettings) file[s.offset] = record.*s.field;
  for (const WordSetting& s : WordSettings) {
    const uint16_t value = record.*s.field;
    file[s.offset] = static_cast<uint8_t>(value & 0xFF);
    // For example, 44100 (0xAC44) is written as 0x44 and then 0xAC.
    file[s.offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  for (const DirectorySetting& s : DirectorySettings) {
    const std::string& text = record.*s.field;
    // Longer texts are cut to 255 characters, the most that the length byte and the field can
    // hold.
    const size_t length = std::min(text.size(), ConfigDirectoryBytes - 1);
    file[s.offset] = static_cast<uint8_t>(length);
    std::copy_n(text.begin(), length, file.begin() + static_cast<std::ptrdiff_t>(s.offset + 1));
  }
  std::copy(record.colours.begin(), record.colours.end(),
            file.begin() + static_cast<std::ptrdiff_t>(ConfigColoursOffset));
  // 128 + 1 + 125 = 254, so the longest name ends just before the effectEntry byte.
  const size_t nameLength = std::min(record.deviceName.size(), ConfigDeviceNameBytes);
  file[ConfigDeviceNameOffset] = static_cast<uint8_t>(nameLength);
  std::copy_n(record.deviceName.begin(), nameLength,
              file.begin() + static_cast<std::ptrdiff_t>(ConfigDeviceNameOffset + 1));
  return file;
}

bool HasConfigHeader(std::span<const uint8_t> file) {
  if (file.size() < ConfigHeaderBlockBytes) return false;
  const auto block = file.first(ConfigHeaderBlockBytes);
  const auto end = std::find(block.begin(), block.end(), uint8_t{0x1A});
  // Without a 1Ah the header text is empty, which never matches.
  if (end == block.end()) return false;
  // The length includes the 1Ah itself, so a valid header is exactly the 29 bytes of ConfigHeader,
  // with its 1Ah at offset 28.
  const size_t length = static_cast<size_t>(end - block.begin()) + 1;
  return length == ConfigHeader.size() &&
         std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length),
                    ConfigHeader.begin(),
                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

void DecodeConfiguration(std::span<const uint8_t> file, ConfigRecord& record) {
  for (const ByteSetting& s : ByteSettings) {
    if (Present(file, s.offset, 1)) record.*s.field = file[s.offset];
  }
  for (const WordSetting& s : WordSettings) {
    if (Present(file, s.offset, 2)) {
      // Both bytes are promoted to int before the shift, so the high byte is not lost.
      record.*s.field = static_cast<uint16_t>(file[s.offset] | file[s.offset + 1] << 8);
    }
  }
  // The limit is also applied when the file lacks the word, which caps a value the record already
  // held.
  record.blankerMinutes = std::min(record.blankerMinutes, MaxBlankerMinutes);
  for (const DirectorySetting& s : DirectorySettings) {
    // A short file keeps the text when its length byte and the characters it
    // announces are there; the field's unused rest may be missing. The length
    // byte is at most 255, the characters the field holds.
    if (!Present(file, s.offset, 1)) continue;
    const size_t length = file[s.offset];
    if (!Present(file, s.offset + 1, length)) continue;
    const auto chars = file.subspan(s.offset + 1, length);
    (record.*s.field).assign(chars.begin(), chars.end());
  }
  for (size_t i = 0; i < record.colours.size(); ++i) {
    if (Present(file, ConfigColoursOffset + i, 1))
      record.colours[i] = file[ConfigColoursOffset + i];
  }
  if (Present(file, ConfigDeviceNameOffset, 1)) {
    // The length is capped at 125, so the characters read stay within offsets 129–253 and never
    // reach the effectEntry byte.
    const size_t length = std::min<size_t>(file[ConfigDeviceNameOffset], ConfigDeviceNameBytes);
    if (Present(file, ConfigDeviceNameOffset + 1, length)) {
      const auto chars = file.subspan(ConfigDeviceNameOffset + 1, length);
      record.deviceName.assign(chars.begin(), chars.end());
    }
  }
}

bool HexEffectEntry() {
  return Config.effectEntry != 0;
}

uint8_t KeyboardColour() {
  return Config.colours[ColourSlot::Keyboard];
}
uint8_t LitBlackKeyColour() {
  return Config.colours[ColourSlot::LitBlackKey];
}
uint8_t LitWhiteKeyColour() {
  return Config.colours[ColourSlot::LitWhiteKey];
}

void LoadConfiguration() {
  const auto file = ReadFileBytes(ConfigFilePath(), ConfigFileBytes);
  if (file && HasConfigHeader(*file)) {
    DecodeConfiguration(*file, Config);
    // Each track pair is rebuilt from the built-in pairs, so loading again does not add twice.
    // With the defaults, 0x4F & 0x0F = 0x0F turns the first attribute 0x40 into 0x4F, and 0x0C &
    // 0xF0 = 0 leaves the second unchanged.
    const uint8_t firstAdd = Config.colours[ColourSlot::LitBlackKey] & 0x0F;
    const uint8_t secondAdd = Config.colours[ColourSlot::LitWhiteKey] & 0xF0;
    for (size_t t = 0; t < TrackColourPairs.size(); ++t) {
      TrackColourPairs[t].first = static_cast<uint8_t>(BuiltInTrackColourPairs[t].first + firstAdd);
      TrackColourPairs[t].second =
          static_cast<uint8_t>(BuiltInTrackColourPairs[t].second + secondAdd);
    }
  }
  // This runs even when the file is missing or its header is invalid, so the backup always matches
  // the colours in force.
  ColourBackup = Config.colours;
}

int SaveConfiguration() {
  // Colour changes made after loading are dropped from Config and are not saved.
  Config.colours = ColourBackup;
  if (RuntimeSettings.deviceLetter) Config.deviceLetter = RuntimeSettings.deviceLetter();
  if (RuntimeSettings.deviceName) Config.deviceName = RuntimeSettings.deviceName();
  if (RuntimeSettings.ptOn) Config.ptOn = RuntimeSettings.ptOn() ? 1 : 0;
  if (RuntimeSettings.playDisplayMode) Config.playDisplayMode = RuntimeSettings.playDisplayMode();
  // A settings file linked from elsewhere (a dotfiles folder) stays a link.
  const std::string path = FollowLinks(ConfigFilePath());
  // An empty path from FollowLinks is reported as ELOOP without writing anything.
  return path.empty() ? ELOOP : ReplaceFile(path, EncodeConfiguration(Config));
}

void ResetConfiguration() {
  Config = ConfigRecord{};
  ColourBackup = DefaultColours;
  TrackColourPairs = BuiltInTrackColourPairs;
  RuntimeSettings = ConfigRuntimeHooks{};
}

}  // namespace vext
