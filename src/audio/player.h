// The Player: plays a module image from memory on the chosen output device.
//
// libxmp renders the music one tick at a time. With a sound device the SDL
// audio thread renders ticks as the device asks for sound; without one (or in
// tests) ticks are rendered on the Clock, into nothing, as time passes. Either
// way the state of every tick is kept with the time its sound leaves the
// speaker, and every query answers for the tick being heard now. What the main
// thread changes (jumps, volumes, the PT setting) acts at the next tick.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/player_image.h"
#include "platform/timebase.h"

namespace vext {

// An output device: its letter, its 21-character name as the title box shows
// it (code page 437) and the name the sound system gives it. Device "a" is
// the system's default output, "b" to "o" the host's outputs in the order the
// sound system lists them, "p" no sound (listed last, never offered).
struct OutputDeviceEntry {
  char letter = 'a';
  std::string name;
  std::string hostName;  // empty for the system default and for no sound
};

inline constexpr int NoSoundDevice = 15;
inline constexpr std::string_view DefaultDeviceName = "System default";
// The host's outputs that get a letter: "b" to "o".
inline constexpr int MostHostDevices = 14;

// The devices listed, in letter order; "No sound" is last and never offered.
extern std::vector<OutputDeviceEntry> DeviceList;
// Index into DeviceList of the chosen device.
extern int DeviceIndex;
int DeviceCount();
// The device number the chosen letter stands for.
extern int OutputDevice;

// The list for these host outputs: the system default, the outputs (at most
// MostHostDevices; names repeated or empty left out), no sound.
std::vector<OutputDeviceEntry> BuildDeviceList(const std::vector<std::string>& hostNames);
// The sound system's outputs now (none while the sound goes to the clock).
std::vector<std::string> HostOutputNames();
// The offered entry (not "No sound") that `wanted` names: its letter, its
// name as the sound system gives it (case not minded), or "default"; -1 when
// none does.
int FindOfferedDevice(std::string_view wanted);
// A message when a chosen device has gone and the system default took its
// place (a rebuilt list without it, or a device that would not open); empty
// otherwise. Taking it empties it.
std::string TakeDeviceNote();
// --device: rebuilds the list and chooses the offered device `wanted` names
// (FindOfferedDevice). Returns an empty text, or, when no device has that
// name, a message naming the devices there are (the choice stays as it was).
std::string ChooseNamedDevice(std::string_view wanted);
// Sets that message for a device of this name.
void NoteGoneDevice(const std::string& hostName);

// At program start: PT setting on, mixing rate 15000, device 0, volumes 255.
void InitPlayer();
// Closes the sound device (program end).
void ShutDownPlayer();

// Rebuilds the DeviceList from the host's outputs (the device chosen before
// stays chosen, or, when it has gone, the system default with a note) and asks
// `chooser` for a letter (it gets the list already rebuilt); OutputDevice
// becomes the device of that letter.
// Without `listHostOutputs` the sound system is not asked (nothing of it is
// started): the list holds the system default and no sound only.
void ChooseOutputDevice(const std::function<char()>& chooser, bool listHostOutputs = true);

// Plays `image` with `table` from row 0 of `position`. Speed 0: the speed and
// tempo in effect there (FindStartTempo); otherwise `speed` ticks per row at
// tempo 125. Resets the four volumes to 255. The image and the sample blocks
// must stay until StopPlaying. False when libxmp cannot take the module.
// Periods play at their own pitch over the whole PeriodTable when the song
// holds one outside ProTracker's three octaves, or with `wholePeriodTable`
// (cells rewritten while playing may then hold any); otherwise the ProTracker
// rules keep slides within its range (113..856).
bool StartPlaying(std::span<const uint8_t> image, const SamplePointerTable& table, int position,
                  int speed, bool wholePeriodTable = false);
// Channel note volume x value / 256, from the next tick.
void SetChannelVolumes(const std::array<uint8_t, 4>& volumes);
// Silence; SongEnded is true afterwards and the image may be released.
void StopPlaying();

// The position (0-based) and row (0..63) that start next; after row 63 already
// the next position and 0.
int PlayPosition();
int PlayRow();
// Set once the song has run past its last position; no row starts then.
bool SongEnded();
// The next row is row 0 of `position`. Rereads the image's cells first, so
// rows rewritten while playing sound as written.
void JumpToPosition(int position);
// Meter level 0..63 of a channel (0..3), falling with the ticks between queries.
int ChannelLevel(int channel);
// A channel still plays sample data (unmuted, volume above 0).
bool AnyChannelSounding();
// The byte of its sample that channel 0..3 plays in the tick heard now; -1
// when it sounds nothing (silent, muted, or nothing playing).
int ChannelSamplePosition(int channel);
// The player's tick count (8 bits) of the tick being heard.
uint8_t PlayerTickCount();
// When the tick after the one heard now starts to be heard, on the Clock:
// what the displays show of ticks (the levels) changes then. Never when
// nothing plays. A time already past means the sound device is late: ask
// again a little later.
Micros NextTickHeardAt();
// When the next row is due to start being heard: after the ticks left in the
// row heard now, at their length. A pattern delay or a change of speed or
// tempo makes it come later (ask again then). Never when nothing plays.
Micros NextRowHeardAt();

void TogglePT();
bool PTSetting();
void ToggleSpeakerMix();
bool SpeakerMix();
// The mixing rates the player takes, in Hz.
inline constexpr uint16_t MinMixingRate = 4000;
inline constexpr uint16_t MaxMixingRate = 49170;
// The output rate in Hz, taken into MinMixingRate..MaxMixingRate.
void MixingRate(uint16_t hz);
uint16_t CurrentMixingRate();
// How far apart the left and right channels stand, in percent: 0 plays both
// sides alike (mono), 100 the channels hard left and right. Taken into 0..100;
// acts from the next StartPlaying.
inline constexpr int DefaultStereoSeparation = 70;
void StereoSeparation(int percent);
int CurrentStereoSeparation();

// Where the sound goes: the sound device (silent on the clock when there is
// none) or always on the clock (tests, rendering).
enum class AudioOutput { Device, Clock };
void SetAudioOutput(AudioOutput output);
// True while a sound device takes the sound (false: silent, on the clock).
bool PlayingOnDevice();
// Receives every rendered tick's samples (16-bit stereo) while the song plays,
// silence included; the silent ticks after its end are not handed on.
void SetRenderSink(std::function<void(std::span<const int16_t> stereo)> sink);
// Rendering to a file, on the clock: renders the next tick now, whatever the
// time, its sound going to the sink. Nothing is kept for the displays (no tick
// is heard). False, rendering nothing, once the song has ended.
bool RenderNextTick();
// The song's duration in milliseconds as libxmp's scan found it when
// StartPlaying loaded the module (up to the point where a song that jumps
// back starts over); 0 when nothing plays or it is unknown.
int SongDurationMs();

// The command-line player: a module file of any format libxmp reads (MOD of
// any channel count, XM, S3M, IT and the rest, packed files too), played as
// libxmp plays it, without a module image. The song ends where libxmp finds
// it come round (it jumps back to a row it has played, or runs past its last
// position) for the `endAfterLoops`th time; 0: it never ends so. The queries
// above answer as for an image (PlayPosition, PlayRow, SongEnded,
// ChannelLevel for every channel, NextTickHeardAt, NextRowHeardAt,
// RenderNextTick, SongDurationMs); JumpToPosition, SetChannelVolumes and the
// PT setting do nothing to it. False when libxmp cannot take the file.
inline constexpr int MaxPlayerChannels = 64;
bool StartPlayingFile(const std::string& path, int endAfterLoops);
// The same for a module file's bytes in memory.
bool StartPlayingFileBytes(std::span<const uint8_t> bytes, int endAfterLoops);
// True when libxmp recognises the file as a module it reads (a look at its
// header, nothing loaded).
bool PlayerReadsFile(const std::string& path);

// What libxmp tells of the module file playing.
struct PlayedModule {
  std::string title;   // as stored, bytes of the file
  std::string format;  // libxmp's name of the format or tracker
  int channels = 0;
  int positions = 0;  // the song's length in positions
  int totalMs = 0;    // the song's duration, up to where it comes round
};
PlayedModule PlayingModule();

// Where the song of the module file being heard stands.
struct HeardPoint {
  int position = 0;
  int pattern = 0;
  int row = 0;
  int rows = 0;  // the pattern's rows
  int timeMs =
      0;          // the time in the song at that tick (back at the loop's start when it came round)
  int loops = 0;  // how often the song has come round
  bool ended = false;
};
HeardPoint HeardSongPoint();

// Pauses and resumes: silence, the song and every query stay where they are.
void PausePlaying(bool paused);
bool PlayingPaused();
// The whole mix's volume in percent, 0..100 (100 at the start), from the next tick.
void PlayerVolume(int percent);

// Stops playing and puts every setting back to its start value.
void ResetPlayer();

}  // namespace vext
