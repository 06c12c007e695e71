// The settings record and the configuration file "VEXT.CFG".
//
// The file has a fixed layout of 1058 bytes, numbers least significant byte
// first: a 255-byte header block (ConfigHeader, then zeros), then the settings
// from makeBackup (offset 255) to the colour table (offset 1042).
//
// Where the file lives: ConfigDirectory(), which is the program's own directory,
// or the XDG configuration directory ($XDG_CONFIG_HOME/vext, ~/.config/vext) when
// the program's directory is not writable. It is read from and written to the
// same place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vext {

inline constexpr std::string_view ConfigFileName = "VEXT.CFG";
// 28 characters and the byte 1Ah.
inline constexpr std::string_view ConfigHeader = "VEXT 1.52 Configuration file\x1A";

inline constexpr size_t ConfigHeaderBlockBytes = 255;
inline constexpr size_t ConfigSettingsBytes = 803;
inline constexpr size_t ConfigFileBytes = ConfigHeaderBlockBytes + ConfigSettingsBytes;

// Byte offsets of the settings in the file.
inline constexpr size_t ConfigBlankerMinutesOffset = 266;
inline constexpr size_t ConfigDeviceLetterOffset = 268;
inline constexpr size_t ConfigMixingRateOffset = 269;
inline constexpr size_t ConfigModuleDirOffset = 274;
inline constexpr size_t ConfigSampleDirOffset = 530;
inline constexpr size_t ConfigWorkDirOffset = 786;
inline constexpr size_t ConfigColoursOffset = 1042;
// The effect field's way of entry lives in the last byte of the header block,
// which older files hold as 0 (the default).
inline constexpr size_t ConfigEffectEntryOffset = 254;
// The output device's name as the sound system gives it, in the header block
// too (a length byte and up to ConfigDeviceNameBytes characters); older files
// hold no name (length 0).
inline constexpr size_t ConfigDeviceNameOffset = 128;
inline constexpr size_t ConfigDeviceNameBytes = 125;
// A directory field: a length byte and 255 characters.
inline constexpr size_t ConfigDirectoryBytes = 256;

// The most minutes the screen blanker can count.
inline constexpr uint16_t MaxBlankerMinutes = 60;

// The ColourTable defaults: help frame, help text, help link, selected link,
// help highlight, list, editor, highlight, error, shadow, meter, meter tip,
// blanker, keyboard, lit black key, lit white key.
inline constexpr std::array<uint8_t, 16> DefaultColours = {
    0x70, 0x70, 0x74, 0x6E, 0x71, 0x1F, 0x1F, 0x0F, 0x4F, 0x07, 0x02, 0x04, 0x00, 0x0F, 0x4F, 0x0C};

// The entries of the ColourTable, by what each one colours.
namespace ColourSlot {
inline constexpr size_t HelpFrame = 0;
inline constexpr size_t HelpText = 1;
inline constexpr size_t HelpLink = 2;
inline constexpr size_t SelectedLink = 3;
inline constexpr size_t HelpHighlight = 4;
inline constexpr size_t List = 5;
inline constexpr size_t Editor = 6;
inline constexpr size_t Highlight = 7;
inline constexpr size_t Error = 8;
inline constexpr size_t Shadow = 9;
inline constexpr size_t Meter = 10;
inline constexpr size_t MeterTip = 11;
inline constexpr size_t Blanker = 12;
inline constexpr size_t Keyboard = 13;
inline constexpr size_t LitBlackKey = 14;
inline constexpr size_t LitWhiteKey = 15;
}  // namespace ColourSlot

// The settings; flags count as on when not 0.
struct ConfigRecord {
  uint8_t makeBackup = 1;
  uint8_t listArchives = 1;
  uint8_t polyphonicPreview = 1;
  uint8_t rowNumbers = 1;
  uint8_t playScreenDisplays = 1;
  uint8_t keyHelpLine = 1;
  uint8_t beepOnError = 1;
  uint8_t warnCorrupt = 1;
  uint8_t ptOn = 1;
  uint8_t trackColours = 1;
  uint8_t sortOrder = 1;  // 1 by file name, 2 by song title (others: by title, no letter search)
  uint16_t blankerMinutes = 1;  // 0 never, at most MaxBlankerMinutes
  uint8_t deviceLetter = 'a';
  // The host's name of the output device of deviceLetter, which finds the
  // device again when the sound system lists its outputs in another order;
  // empty for the system default (and when the letter alone was set).
  std::string deviceName;
  // A settings file made here starts with 44100 Hz, what today's sound
  // devices run at; a file that holds another rate keeps it.
  uint16_t mixingRate = 44100;
  uint8_t playDisplayMode = 0;  // 0..3
  uint8_t screenMode = 0;       // 1 80x25 colour, 2 8x8 font, others keep the mode
  uint8_t fadeOutSpeed = 4;     // 0 stops at once
  // The pattern editor's effect field: 0 an effect name and its argument (the
  // effect chosen with Ctrl+letter, "+" and "-"), not 0 three hex digits.
  uint8_t effectEntry = 0;
  std::string moduleDir;  // code page 437, at most 255 characters
  std::string sampleDir;
  std::string workDir;
  std::array<uint8_t, 16> colours = DefaultColours;  // the ColourTable

  bool operator==(const ConfigRecord&) const = default;
};

struct ColourPair {
  uint8_t first = 0;
  uint8_t second = 0;
  bool operator==(const ColourPair&) const = default;
};

inline constexpr std::array<ColourPair, 4> BuiltInTrackColourPairs = {
    ColourPair{0x40, 0x0C}, ColourPair{0x10, 0x09}, ColourPair{0x20, 0x0A}, ColourPair{0x50, 0x0D}};

// Where the run-time settings come from when the configuration is saved; each
// hook, when set, supplies its value (the player and the play screen set them).
struct ConfigRuntimeHooks {
  std::function<uint8_t()> deviceLetter;
  std::function<std::string()> deviceName;
  std::function<bool()> ptOn;
  std::function<uint8_t()> playDisplayMode;
};

// The settings in force; Config.colours is the ColourTable.
extern ConfigRecord Config;

// True when effects are typed and shown as three hex digits ("C20").
bool HexEffectEntry();

// The keyboard picture's unlit keys, and its lit black and white keys.
uint8_t KeyboardColour();
uint8_t LitBlackKeyColour();
uint8_t LitWhiteKeyColour();

// The colour table as it stood after loading, before the start-up changed any
// entry for a monochrome screen; the save writes these colours.
extern std::array<uint8_t, 16> ColourBackup;
// One pair of attributes per track for the play screen.
extern std::array<ColourPair, 4> TrackColourPairs;
extern ConfigRuntimeHooks RuntimeSettings;

// The path of the configuration file.
std::string ConfigFilePath();

// The file image of a record: the header block and the settings, 1058 bytes.
std::vector<uint8_t> EncodeConfiguration(const ConfigRecord& record);

// True when the text up to and including the first 1Ah of the first 255 bytes is
// ConfigHeader (a file shorter than 255 bytes has no valid header).
bool HasConfigHeader(std::span<const uint8_t> file);

// Takes the settings from a file image (offset 0 is the start of the header
// block) into `record`. A field is taken only when all its bytes are present, so
// a short file leaves the rest as they were; each colour entry is a field of its
// own. A blankerMinutes above MaxBlankerMinutes is taken as MaxBlankerMinutes.
void DecodeConfiguration(std::span<const uint8_t> file, ConfigRecord& record);

// Reads the file into Config when its header is valid and then adjusts the
// TrackColourPairs by colour entries 14 and 15; otherwise everything stays. At
// the end ColourBackup := the colour table.
void LoadConfiguration();

// Puts ColourBackup back into the colour table, takes the run-time settings from
// RuntimeSettings and writes the file. Returns 0 or the errno of the failure.
int SaveConfiguration();

// Defaults, built-in track colours, ColourBackup the default colours, no hooks.
void ResetConfiguration();

}  // namespace vext
