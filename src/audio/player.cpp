#include "audio/player.h"

#include <SDL.h>
#include <xmp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "audio/latest_value.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace vext {

std::vector<OutputDeviceEntry> DeviceList;
int DeviceIndex = 0;
int OutputDevice = 0;

namespace {

constexpr int Channels = 4;
// The channels a tick keeps for the meters: every channel libxmp mixes.
constexpr int MaxMeterChannels = MaxPlayerChannels;
constexpr int Rows = 64;
constexpr int DefaultTempo = 125;
constexpr uint8_t EffectSpeed = 0x0F;
constexpr uint8_t EffectVolumeSlide = 0x0A;
constexpr size_t RingSize = 1024;  // tick states kept: about 20 seconds

// One tick as it was rendered, published by the rendering side with single
// atomic stores and read by the main thread for the tick being heard.
struct TickSlot {
  std::atomic<int64_t> startFrame{0};
  std::atomic<uint32_t> tick{0};
  std::atomic<int32_t> nextPosition{0};
  std::atomic<int32_t> nextRow{0};
  std::atomic<bool> ended{false};
  std::atomic<int32_t> frames{0};    // the tick's length in sample frames
  std::atomic<uint8_t> rowTick{0};   // the tick's place in its row, from 0
  std::atomic<uint8_t> rowTicks{0};  // the row's ticks (the speed)
  // A module file played as it is: where the song stands in its own terms.
  std::atomic<int32_t> pattern{0};
  std::atomic<int32_t> rows{0};
  std::atomic<int32_t> timeMs{0};
  std::atomic<int32_t> loops{0};
  std::array<std::atomic<uint8_t>, MaxMeterChannels> volume{};
  std::array<std::atomic<uint32_t>, MaxMeterChannels> samplePosition{};
};

struct TickView {
  int64_t index = -1;  // -1: no tick heard yet
  uint32_t tick = 0;
  int nextPosition = 0;
  int nextRow = 0;
  bool ended = false;
  int64_t startFrame = 0;
  int frames = 0;
  int rowTick = 0;
  int rowTicks = 0;
  int pattern = 0;
  int rows = 0;
  int timeMs = 0;
  int loops = 0;
  std::array<uint8_t, MaxMeterChannels> volume{};
  std::array<uint32_t, MaxMeterChannels> samplePosition{};
};

// An effect put into the start row to set the start speed and tempo; taken
// out again once the row has been read.
struct Injection {
  int pattern = 0;
  int row = 0;
  int track = 0;
};

// Everything the rendering side owns. With a sound device it is touched only
// under the audio lock.
struct Engine {
  xmp_context context = nullptr;
  bool loaded = false;
  bool playing = false;
  // A module file played as it is (any format): no image, libxmp's own flow,
  // the end where it has come round `endAfterLoops` times (0: never).
  bool wholeFile = false;
  int endAfterLoops = 0;
  int channels = Channels;
  bool paused = false;
  int volumePercent = 100;
  bool volumePercentPending = false;
  std::span<const uint8_t> image;
  std::vector<uint8_t> shownCells;  // the image's patterns as libxmp has them
  int patterns = 0;                 // patterns libxmp holds
  bool ended = false;
  int lastLoopCount = 0;
  bool haveRow = false;
  int position = 0;
  int row = 0;
  uint32_t tick = 0;
  int64_t renderedFrames = 0;
  int tickFrames = 0;
  std::vector<Injection> injections;
  // A jump to another position reads the target's row 0 in place of the
  // current pattern's (so that sounding notes go on); the order entry is put
  // back once the row is read, and the position counts as the target's.
  int swappedOrder = -1;
  int swappedPattern = 0;
  int jumpOrder = -1;
  int jumpTarget = 0;
  // Changes from the main thread, applied at the next tick.
  bool jumpPending = false;
  int jumpTo = 0;
  bool volumesPending = false;
  std::array<uint8_t, Channels> volumes{255, 255, 255, 255};
  bool ptOn = true;
  bool ptPending = false;
  // How much lower libxmp's events hold the notes (WideNoteShift in the form
  // with the whole period range, else 0).
  int noteShift = 0;
  // Rendered sound not yet handed to the device.
  std::vector<int16_t> pending;
  size_t pendingRead = 0;
};

// Where the device's last callback stood: when it ran, and the song frame that
// begins the buffer it filled. The callback publishes both as one value.
struct CallbackMark {
  Micros time = 0;  // 0 before the first callback
  int64_t frame = 0;
};

struct PlayerState {
  uint16_t rate = 15000;
  int separation = DefaultStereoSeparation;
  bool ptOn = true;
  bool speakerMix = false;
  AudioOutput output = AudioOutput::Device;
  std::function<void(std::span<const int16_t>)> sink;
  Engine engine;
  std::array<TickSlot, RingSize> ring;
  std::atomic<int64_t> written{0};  // slots written so far
  // Sound device.
  bool sdlReady = false;
  SDL_AudioDeviceID device = 0;
  uint16_t deviceRate = 0;
  std::string deviceName;  // the host's name of the open device; empty: the default
  std::string deviceNote;  // a chosen device that has gone (TakeDeviceNote)
  int deviceBufferFrames = 0;
  LatestValue<CallbackMark> lastCallback;
  // Main-thread side.
  bool active = false;  // between StartPlaying and StopPlaying
  bool onClock = true;  // ticks rendered on the clock, not by a device
  Micros startTime = 0;
  int startPosition = 0;
  int64_t jumpSlot = -1;  // slots before this one were rendered before the jump
  int jumpPosition = 0;
  std::array<uint8_t, Channels> channelVolumes{255, 255, 255, 255};
  std::array<int, MaxMeterChannels> levels{};
  std::array<uint8_t, MaxMeterChannels> levelTicks{};
  Micros pausedAt = 0;  // on the clock: when a pause began, 0 while playing
};

std::unique_ptr<PlayerState> player = std::make_unique<PlayerState>();

// Holds the audio lock where a device renders; nothing to lock on the clock.
class AudioLock {
 public:
  AudioLock() : device_(player->onClock ? 0 : player->device) {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }
  ~AudioLock() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

 private:
  SDL_AudioDeviceID device_;
};

xmp_module* LoadedModule(Engine& e) {
  xmp_module_info info{};
  xmp_get_module_info(e.context, &info);
  return info.mod;
}

xmp_event* EventAt(Engine& e, int pattern, int row, int track) {
  xmp_module* mod = LoadedModule(e);
  if (mod == nullptr || pattern < 0 || pattern >= mod->pat || row < 0 || track < 0 ||
      track >= mod->chn) {
    return nullptr;
  }
  xmp_pattern* p = mod->xxp[pattern];
  if (row >= p->rows) return nullptr;
  return &mod->xxt[p->index[track]]->event[row];
}

// Writes a cell of the image into libxmp's pattern, with the PT setting.
void WriteEvent(Engine& e, int pattern, int row, int track, const uint8_t* cell) {
  xmp_event* event = EventAt(e, pattern, row, track);
  if (event == nullptr) return;
  const CellEvent c = DecodeCellEvent(cell);
  event->note = c.note == 0 ? 0
                            : static_cast<uint8_t>(std::clamp(c.note - e.noteShift, 1,
                                                              static_cast<int>(XMP_MAX_KEYS)));
  event->ins = c.instrument;
  event->vol = 0;
  event->fxt = c.effect;
  event->fxp = c.argument;
  if (!e.ptOn && c.effect == EffectVolumeSlide) {
    event->fxt = 0;
    event->fxp = 0;
  }
}

// Brings libxmp's patterns in line with the image where cells were rewritten.
void SyncCells(Engine& e) {
  const size_t bytes = std::min(e.shownCells.size(), e.image.size() - ImageHeaderBytes);
  const uint8_t* cells = e.image.data() + ImageHeaderBytes;
  for (size_t offset = 0; offset + 4 <= bytes; offset += 4) {
    if (std::memcmp(cells + offset, e.shownCells.data() + offset, 4) == 0) continue;
    std::memcpy(e.shownCells.data() + offset, cells + offset, 4);
    const int pattern = static_cast<int>(offset / ImagePatternBytes);
    const int within = static_cast<int>(offset % ImagePatternBytes);
    WriteEvent(e, pattern, within / 16, (within % 16) / 4, cells + offset);
  }
}

// The volume slide (A) does nothing with the PT setting off; 5 and 6 still slide.
void ApplyPTSetting(Engine& e) {
  for (int pattern = 0; pattern < e.patterns; ++pattern) {
    for (int row = 0; row < Rows; ++row) {
      for (int track = 0; track < Channels; ++track) {
        const uint8_t* cell = ImageCell(e.image, pattern, row, track);
        if (cell != nullptr && (cell[2] & 0x0F) == EffectVolumeSlide) {
          WriteEvent(e, pattern, row, track, cell);
        }
      }
    }
  }
}

void ApplyVolumes(Engine& e) {
  for (int c = 0; c < Channels; ++c) {
    xmp_channel_vol(e.context, c, (e.volumes[static_cast<size_t>(c)] * 100 + 128) / 256);
  }
}

// Puts an effect into a free secondary slot of a row, to be taken out again
// once the row is read. False when the row has no free slot.
bool InjectEffect(Engine& e, int pattern, int row, uint8_t effect, uint8_t argument,
                  int& fromTrack) {
  for (; fromTrack < Channels; ++fromTrack) {
    xmp_event* event = EventAt(e, pattern, row, fromTrack);
    if (event != nullptr && event->f2t == 0) {
      event->f2t = effect;
      event->f2p = argument;
      e.injections.push_back({pattern, row, fromTrack});
      ++fromTrack;
      return true;
    }
  }
  return false;
}

// Puts the start speed and tempo into the start row, where the row itself
// does not set them; the row's own commands win as they would in the song.
void InjectStartTempo(Engine& e, int position, const StartTempo& tempo) {
  const int pattern = ImagePatternAt(e.image, position);
  bool rowSetsSpeed = false;
  bool rowSetsTempo = false;
  for (int track = 0; track < Channels; ++track) {
    const xmp_event* event = EventAt(e, pattern, 0, track);
    if (event != nullptr && event->fxt == EffectSpeed && event->fxp != 0) {
      (event->fxp < 0x20 ? rowSetsSpeed : rowSetsTempo) = true;
    }
  }
  int track = 0;
  if (!rowSetsSpeed) {
    InjectEffect(e, pattern, 0, EffectSpeed, static_cast<uint8_t>(tempo.speed), track);
  }
  if (!rowSetsTempo) {
    InjectEffect(e, pattern, 0, EffectSpeed, static_cast<uint8_t>(tempo.tempo), track);
  }
}

void ClearInjections(Engine& e) {
  for (const Injection& injection : e.injections) {
    xmp_event* event = EventAt(e, injection.pattern, injection.row, injection.track);
    if (event != nullptr) {
      event->f2t = 0;
      event->f2p = 0;
    }
  }
  e.injections.clear();
}

void Publish(const TickView& view, int64_t startFrame) {
  const int64_t index = player->written.load(std::memory_order_relaxed);
  TickSlot& slot = player->ring[static_cast<size_t>(index) % RingSize];
  slot.startFrame.store(startFrame, std::memory_order_relaxed);
  slot.tick.store(view.tick, std::memory_order_relaxed);
  slot.nextPosition.store(view.nextPosition, std::memory_order_relaxed);
  slot.nextRow.store(view.nextRow, std::memory_order_relaxed);
  slot.ended.store(view.ended, std::memory_order_relaxed);
  slot.frames.store(view.frames, std::memory_order_relaxed);
  slot.rowTick.store(static_cast<uint8_t>(view.rowTick), std::memory_order_relaxed);
  slot.rowTicks.store(static_cast<uint8_t>(view.rowTicks), std::memory_order_relaxed);
  slot.pattern.store(view.pattern, std::memory_order_relaxed);
  slot.rows.store(view.rows, std::memory_order_relaxed);
  slot.timeMs.store(view.timeMs, std::memory_order_relaxed);
  slot.loops.store(view.loops, std::memory_order_relaxed);
  for (size_t c = 0; c < MaxMeterChannels; ++c) {
    slot.volume[c].store(view.volume[c], std::memory_order_relaxed);
    slot.samplePosition[c].store(view.samplePosition[c], std::memory_order_relaxed);
  }
  player->written.store(index + 1, std::memory_order_release);
}

// The next tick starts row 0 of `target`; notes that sound go on.
void StartRowZero(Engine& e, int target) {
  xmp_frame_info now{};
  xmp_get_frame_info(e.context, &now);
  xmp_module* mod = LoadedModule(e);
  const int pattern = ImagePatternAt(e.image, target);
  if (e.ended || !e.haveRow || pattern < 0 || pattern >= e.patterns || now.pos < 0 ||
      now.pos >= mod->len) {
    // Nothing sounds that could go on: a plain jump.
    e.ended = false;
    e.haveRow = false;
    xmp_set_position(e.context, target);
    return;
  }
  // Row 0 of the target is read in place of the current order's pattern, and
  // the flow after it is set afresh, so that neither a jump still pending (an
  // earlier jump's, or a break in the row playing) nor the order libxmp counts
  // decides where the song goes next. The same position works the same way.
  e.swappedOrder = now.pos;
  e.swappedPattern = mod->xxo[now.pos];
  mod->xxo[now.pos] = static_cast<unsigned char>(pattern);
  e.jumpOrder = now.pos;
  e.jumpTarget = target;
  const int length = e.image[ImageSongLengthOffset];
  const SongPoint next = NextRow(e.image, target, 0);
  if (!RowJumpsInsideSong(e.image, target, 0) && next.position < length) {
    int track = 0;
    const auto row = static_cast<uint8_t>((next.row / 10) << 4 | next.row % 10);
    if (InjectEffect(e, pattern, 0, 0x0B, static_cast<uint8_t>(next.position), track)) {
      InjectEffect(e, pattern, 0, 0x0D, row, track);
    }
  }
  xmp_set_row(e.context, 0);
}

// Applies what the main thread asked for since the last tick; true when that
// was a jump.
bool ApplyPendingChanges(Engine& e) {
  if (e.volumePercentPending) {
    xmp_set_player(e.context, XMP_PLAYER_VOLUME, e.volumePercent);
    e.volumePercentPending = false;
  }
  if (e.wholeFile) return false;
  if (e.volumesPending) {
    ApplyVolumes(e);
    e.volumesPending = false;
  }
  if (e.ptPending) {
    ApplyPTSetting(e);
    e.ptPending = false;
  }
  const bool jumped = e.jumpPending;
  if (e.jumpPending) {
    e.jumpPending = false;
    SyncCells(e);
    StartRowZero(e, e.jumpTo);
  }
  return jumped;
}

// Once a row has been read, the cells and the order entry changed for a jump
// or a start tempo get their own values back.
void PutBackChangedCells(Engine& e) {
  if (!e.injections.empty()) ClearInjections(e);
  if (e.swappedOrder >= 0) {
    LoadedModule(e)->xxo[e.swappedOrder] = static_cast<unsigned char>(e.swappedPattern);
    e.swappedOrder = -1;
  }
}

// A row started where the song had run past its last position: the end.
// (libxmp plays on from the start; a loop inside the last pattern stays at its
// position without counting as the song coming round.)
bool RanPastTheSong(Engine& e, const xmp_frame_info& info, bool jumped) {
  // A module file ends where libxmp finds it come round (it jumped back to a
  // row it had played, or ran past its last position) for the last time.
  if (e.wholeFile) return e.endAfterLoops > 0 && info.loop_count >= e.endAfterLoops;
  const bool cameRound = info.loop_count > e.lastLoopCount;
  e.lastLoopCount = info.loop_count;
  if (jumped || !e.haveRow || info.frame != 0) return false;
  const int length = e.image[ImageSongLengthOffset];
  return NextRow(e.image, e.position, e.row).position >= length &&
         (info.pos != e.position || cameRound);
}

// The position and row now playing; right after a jump the position counts as
// the jump's target.
void FollowPlayedRow(Engine& e, const xmp_frame_info& info) {
  e.position = info.pos;
  if (e.jumpOrder >= 0) {
    if (info.pos == e.jumpOrder && info.row == 0) {
      e.position = e.jumpTarget;
    } else {
      e.jumpOrder = -1;
    }
  }
  e.row = info.row;
  e.haveRow = true;
  e.tickFrames = info.buffer_size / 4;
}

// Plays one frame into `info`; false when nothing sounds: the song has ended
// (now or before).
bool PlayFrame(Engine& e, bool jumped, xmp_frame_info& info) {
  if (e.ended) return false;
  if (xmp_play_frame(e.context) != 0) {
    e.ended = true;
    return false;
  }
  xmp_get_frame_info(e.context, &info);
  PutBackChangedCells(e);
  if (RanPastTheSong(e, info, jumped)) {
    e.ended = true;
    return false;
  }
  FollowPlayedRow(e, info);
  return true;
}

// Where the song goes next and what the channels do, as the display needs it.
void DescribeTick(const Engine& e, const xmp_frame_info& info, TickView& view) {
  if (e.wholeFile) {
    view.ended = e.ended;
    if (e.ended) return;
    view.nextPosition = info.pos;
    view.nextRow = info.row;
    view.pattern = info.pattern;
    view.rows = info.num_rows;
    view.timeMs = info.time;
    view.loops = info.loop_count;
    view.rowTick = std::clamp(info.frame, 0, 255);
    view.rowTicks = std::clamp(info.speed, 1, 255);
    for (size_t c = 0; c < static_cast<size_t>(e.channels); ++c) {
      view.volume[c] = info.channel_info[c].volume;
      view.samplePosition[c] = info.channel_info[c].position;
    }
    return;
  }
  if (e.ended) {
    view.ended = true;
    view.nextPosition = e.image[ImageSongLengthOffset];
    view.nextRow = 0;
    return;
  }
  const SongPoint next = NextRow(e.image, e.position, e.row);
  view.nextPosition = next.position;
  view.nextRow = next.row;
  view.rowTick = std::clamp(info.frame, 0, 255);
  view.rowTicks = std::clamp(info.speed, 1, 255);
  for (size_t c = 0; c < Channels; ++c) {
    view.volume[c] = info.channel_info[c].volume;
    view.samplePosition[c] = info.channel_info[c].position;
  }
}

// Appends the tick's sound (silence of the last tick's length when nothing
// sounds) to `out`.
void AppendTickSound(const Engine& e, bool silent, const xmp_frame_info& info,
                     std::vector<int16_t>& out) {
  if (silent) {
    const int frames = std::max(e.tickFrames, 1);
    out.resize(out.size() + static_cast<size_t>(frames) * 2, 0);
  } else {
    const auto* samples = static_cast<const int16_t*>(info.buffer);
    out.insert(out.end(), samples, samples + static_cast<size_t>(info.buffer_size) / 2);
  }
}

// Renders one tick; its sound goes to `out` (and the sink).
void RenderTick(Engine& e, std::vector<int16_t>& out) {
  const bool jumped = ApplyPendingChanges(e);
  TickView view;
  view.tick = ++e.tick;
  xmp_frame_info info{};
  const bool silent = !PlayFrame(e, jumped, info);
  DescribeTick(e, info, view);
  const size_t first = out.size();
  AppendTickSound(e, silent, info, out);
  view.frames = static_cast<int>((out.size() - first) / 2);
  Publish(view, e.renderedFrames);
  e.renderedFrames += view.frames;
  // The tick that finds the song over is silence after it: the device gets it,
  // the sink (a rendering) only gets the song.
  if (player->sink && !view.ended) {
    player->sink(std::span<const int16_t>(out.data() + first, out.size() - first));
  }
}

void AudioCallback(void*, Uint8* stream, int length) {
  Engine& e = player->engine;
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t length16 = static_cast<size_t>(length) / 2;
  size_t wanted = length16;
  player->lastCallback.Publish(
      {Now(), e.renderedFrames - static_cast<int64_t>(e.pending.size() - e.pendingRead) / 2});
  size_t filled = 0;
  // Paused: silence, and the song stays where it is.
  if (e.paused) wanted = 0;
  while (filled < wanted) {
    if (e.pendingRead >= e.pending.size()) {
      e.pending.clear();
      e.pendingRead = 0;
      if (!e.playing) break;
      RenderTick(e, e.pending);
      if (e.pending.empty()) break;
    }
    const size_t n = std::min(wanted - filled, e.pending.size() - e.pendingRead);
    std::memcpy(out + filled, e.pending.data() + e.pendingRead, n * 2);
    filled += n;
    e.pendingRead += n;
  }
  std::memset(out + filled, 0, (length16 - filled) * 2);
}

// The host's name of the chosen device; empty for the system default.
std::string ChosenHostName() {
  if (DeviceIndex < 0 || DeviceIndex >= DeviceCount()) return {};
  return DeviceList[static_cast<size_t>(DeviceIndex)].hostName;
}

std::string GoneNote(const std::string& name) {
  return "Output device \"" + name + "\" is gone: the system default plays";
}

// The chosen device has gone: the system default is chosen in its place.
void FallBackToDefault(const std::string& name) {
  player->deviceNote = GoneNote(name);
  DeviceIndex = 0;
  OutputDevice = 0;
}

// Opens the sound device at the mixing rate: the chosen output of the
// system's driver (the default output when the chosen one has gone), else
// SDL's dummy driver. False when neither works (playback then runs on the
// clock).
bool OpenDevice() {
  PlayerState& s = *player;
  const std::string wanted = ChosenHostName();
  if (s.device != 0 && s.deviceRate == s.rate && s.deviceName == wanted) return true;
  if (s.device != 0) {
    SDL_CloseAudioDevice(s.device);
    s.device = 0;
  }
  SDL_AudioSpec want{};
  want.freq = s.rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  // A buffer of about 20 ms or less, so that a note key sounds at once.
  uint16_t frames = 128;
  while (frames * 2 <= s.rate / 50) frames = static_cast<uint16_t>(frames * 2);
  want.samples = frames;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  for (const char* driver : {static_cast<const char*>(nullptr), "dummy"}) {
    if (!s.sdlReady) {
      if (driver == nullptr) {
        s.sdlReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
      } else {
        s.sdlReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && SDL_AudioInit(driver) == 0;
      }
      if (!s.sdlReady) continue;
    } else if (driver != nullptr) {
      SDL_AudioQuit();
      s.sdlReady = SDL_AudioInit(driver) == 0;
      if (!s.sdlReady) continue;
    }
    if (driver == nullptr && !wanted.empty()) {
      s.device = SDL_OpenAudioDevice(wanted.c_str(), 0, &want, &have, 0);
      if (s.device == 0) FallBackToDefault(wanted);
    }
    if (s.device == 0) s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s.device != 0) {
      s.deviceRate = s.rate;
      s.deviceName = ChosenHostName();
      s.deviceBufferFrames = have.samples;
      return true;
    }
  }
  return false;
}

void CloseDevice() {
  PlayerState& s = *player;
  if (s.device != 0) {
    SDL_CloseAudioDevice(s.device);
    s.device = 0;
  }
  if (s.sdlReady) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.sdlReady = false;
  }
}

// The frame of the song leaving the speaker now.
int64_t HeardFrame() {
  PlayerState& s = *player;
  const Micros now = s.pausedAt != 0 ? s.pausedAt : Now();
  if (s.onClock) return (now - s.startTime) * s.rate / 1'000'000;
  const auto [at, frame] = s.lastCallback.Latest();
  if (at == 0) return -1;
  // The buffer handed over last plays after the one before it.
  const int64_t heard = frame - s.deviceBufferFrames + (now - at) * s.rate / 1'000'000;
  return std::min(heard, frame + s.deviceBufferFrames);
}

// On the clock: renders every tick whose sound has begun by now.
void RenderOnClock() {
  PlayerState& s = *player;
  if (!s.onClock || !s.engine.playing) return;
  const int64_t heard = HeardFrame();
  std::vector<int16_t> scratch;
  while (s.engine.renderedFrames <= heard) {
    scratch.clear();
    RenderTick(s.engine, scratch);
  }
}

// The state of the tick being heard now.
TickView Heard() {
  RenderOnClock();
  const PlayerState& s = *player;
  TickView view;
  const int64_t written = s.written.load(std::memory_order_acquire);
  const int64_t heard = HeardFrame();
  const int64_t oldest = std::max<int64_t>(0, written - static_cast<int64_t>(RingSize) + 1);
  for (int64_t i = written - 1; i >= oldest; --i) {
    const TickSlot& slot = s.ring[static_cast<size_t>(i) % RingSize];
    if (slot.startFrame.load(std::memory_order_relaxed) > heard) continue;
    view.index = i;
    view.tick = slot.tick.load(std::memory_order_relaxed);
    view.nextPosition = slot.nextPosition.load(std::memory_order_relaxed);
    view.nextRow = slot.nextRow.load(std::memory_order_relaxed);
    view.ended = slot.ended.load(std::memory_order_relaxed);
    view.startFrame = slot.startFrame.load(std::memory_order_relaxed);
    view.frames = slot.frames.load(std::memory_order_relaxed);
    view.rowTick = slot.rowTick.load(std::memory_order_relaxed);
    view.rowTicks = slot.rowTicks.load(std::memory_order_relaxed);
    view.pattern = slot.pattern.load(std::memory_order_relaxed);
    view.rows = slot.rows.load(std::memory_order_relaxed);
    view.timeMs = slot.timeMs.load(std::memory_order_relaxed);
    view.loops = slot.loops.load(std::memory_order_relaxed);
    for (size_t c = 0; c < MaxMeterChannels; ++c) {
      view.volume[c] = slot.volume[c].load(std::memory_order_relaxed);
      view.samplePosition[c] = slot.samplePosition[c].load(std::memory_order_relaxed);
    }
    break;
  }
  return view;
}

// When the sound of song frame `frame` starts to leave the speaker: the time
// at which HeardFrame reaches it.
Micros HeardAt(int64_t frame) {
  const PlayerState& s = *player;
  const auto microsFor = [&](int64_t frames) {
    return frames <= 0 ? 0 : (frames * 1'000'000 + s.rate - 1) / s.rate;
  };
  if (s.onClock) return s.startTime + microsFor(frame);
  const auto [at, callbackFrame] = player->lastCallback.Latest();
  // Before the first callback nothing is heard: look again after a buffer.
  if (at == 0) return Now() + microsFor(s.deviceBufferFrames);
  return at + microsFor(frame - callbackFrame + s.deviceBufferFrames);
}

void ReleaseModule(Engine& e) {
  if (e.loaded) {
    xmp_end_player(e.context);
    xmp_release_module(e.context);
    e.loaded = false;
  }
  e.playing = false;
  e.wholeFile = false;
  e.endAfterLoops = 0;
  e.channels = Channels;
  e.paused = false;
  e.volumePercent = 100;
  e.volumePercentPending = false;
  e.image = {};
  e.shownCells.clear();
  e.injections.clear();
  e.swappedOrder = -1;
  e.jumpOrder = -1;
  e.pending.clear();
  e.pendingRead = 0;
}

}  // namespace

int DeviceCount() {
  return static_cast<int>(DeviceList.size());
}

void InitPlayer() {
  StopPlaying();
  PlayerState& s = *player;
  s.ptOn = true;
  s.speakerMix = false;
  s.rate = 15000;
  s.separation = DefaultStereoSeparation;
  s.channelVolumes = {255, 255, 255, 255};
  DeviceIndex = 0;
  ChooseOutputDevice([] { return 'a'; }, false);
}

void ShutDownPlayer() {
  StopPlaying();
  CloseDevice();
  if (player->engine.context != nullptr) {
    xmp_free_context(player->engine.context);
    player->engine.context = nullptr;
  }
}

namespace {

// A name as the title box shows it: code page 437, 21 characters.
std::string ShownDeviceName(std::string_view name) {
  std::string shown = Cp437(name);
  shown.resize(21, ' ');
  return shown;
}

// The name SDL gives its one device where the driver has only the default
// (the dummy driver, for one): the same as device "a".
constexpr std::string_view SdlDefaultOnlyName = "System audio output device";

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<OutputDeviceEntry> BuildDeviceList(const std::vector<std::string>& hostNames) {
  std::vector<OutputDeviceEntry> list = {{'a', ShownDeviceName(DefaultDeviceName), ""}};
  for (const std::string& name : hostNames) {
    if (static_cast<int>(list.size()) > MostHostDevices) break;
    const bool listed = std::any_of(list.begin(), list.end(),
                                    [&](const OutputDeviceEntry& e) { return e.hostName == name; });
    if (name.empty() || listed) continue;
    list.push_back({static_cast<char>('a' + list.size()), ShownDeviceName(name), name});
  }
  list.push_back({static_cast<char>('a' + NoSoundDevice), ShownDeviceName("No sound"), ""});
  return list;
}

std::vector<std::string> HostOutputNames() {
  PlayerState& s = *player;
  if (s.output == AudioOutput::Clock) return {};
  if (!s.sdlReady) s.sdlReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!s.sdlReady) return {};
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name != nullptr && name != SdlDefaultOnlyName) names.emplace_back(name);
  }
  return names;
}

int FindOfferedDevice(std::string_view wanted) {
  for (int i = 0; i <= DeviceCount() - 2; ++i) {
    const OutputDeviceEntry& e = DeviceList[static_cast<size_t>(i)];
    if ((wanted.size() == 1 && wanted[0] == e.letter) ||
        (i == 0 && (SameNameIgnoringCase(wanted, "default") ||
                    SameNameIgnoringCase(wanted, DefaultDeviceName))) ||
        (!e.hostName.empty() && SameNameIgnoringCase(wanted, e.hostName))) {
      return i;
    }
  }
  return -1;
}

std::string ChooseNamedDevice(std::string_view wanted) {
  std::string error;
  ChooseOutputDevice([&] {
    const int found = FindOfferedDevice(wanted);
    if (found >= 0) {
      DeviceIndex = found;
    } else {
      error = "no output device \"" + std::string(wanted) + "\"; there are:";
      for (int i = 0; i <= DeviceCount() - 2; ++i) {
        const OutputDeviceEntry& e = DeviceList[static_cast<size_t>(i)];
        error += std::string("\n  ") + e.letter + "  " +
                 (e.hostName.empty() ? std::string(DefaultDeviceName) : e.hostName);
      }
    }
    return DeviceList[static_cast<size_t>(DeviceIndex)].letter;
  });
  return error;
}

void NoteGoneDevice(const std::string& hostName) {
  player->deviceNote = GoneNote(hostName);
}

std::string TakeDeviceNote() {
  return std::exchange(player->deviceNote, std::string());
}

void ChooseOutputDevice(const std::function<char()>& chooser, bool listHostOutputs) {
  // What this machine has now: the system's default output and the outputs
  // the sound system names. The chosen one stays chosen where it still is.
  const std::string chosen = ChosenHostName();
  DeviceList = BuildDeviceList(listHostOutputs ? HostOutputNames() : std::vector<std::string>{});
  DeviceIndex = 0;
  for (int i = 1; i <= DeviceCount() - 2 && !chosen.empty(); ++i) {
    if (DeviceList[static_cast<size_t>(i)].hostName == chosen) DeviceIndex = i;
  }
  if (!chosen.empty() && DeviceIndex == 0) player->deviceNote = GoneNote(chosen);
  const char letter = chooser ? chooser() : DeviceList[static_cast<size_t>(DeviceIndex)].letter;
  OutputDevice = letter - 'a';
}

namespace {

// After loading the module in the form with the whole period range: the spare
// slot is an instrument without a sample again (or its sample its own length), every instrument
// transposes its notes up by WideNoteShift and every event comes from the image (the marked cell
// with it) with its note that much lower.
void SettleWideForm(Engine& e, int spare, bool ownSample) {
  xmp_module* mod = LoadedModule(e);
  if (mod == nullptr) return;
  // The slot's own length (0 for a slot without a sample).
  const uint8_t* header = e.image.data() + ImageInstrumentOffset + static_cast<size_t>(spare) * 30;
  const int ownBytes = ownSample ? 2 * ImageWord(header + 22) : 0;
  if (spare < mod->smp) {
    xmp_sample& sample = mod->xxs[spare];
    if (ownBytes == 0) {
      sample.len = 0;
      sample.lps = 0;
      sample.lpe = 0;
      sample.flg = 0;
    } else if (sample.data != nullptr && ownBytes < sample.len) {
      // As the loader leaves a sample of this length: the last byte repeated
      // after it for the interpolation, and the whole sample played before
      // its loop only where the loop ends before the sample does.
      sample.len = ownBytes;
      sample.lpe = std::min(sample.lpe, sample.len);
      sample.lps = std::min(sample.lps, sample.lpe);
      for (int i = 0; i < 4; ++i) sample.data[ownBytes + i] = sample.data[ownBytes - 1];
      if (sample.len <= sample.lpe) sample.flg &= ~XMP_SAMPLE_LOOP_FULL;
    }
  }
  if (spare < mod->ins && ownBytes == 0) mod->xxi[spare].nsm = 0;
  for (int i = 0; i < mod->ins; ++i) {
    for (int s = 0; s < mod->xxi[i].nsm; ++s) mod->xxi[i].sub[s].xpo = WideNoteShift;
  }
  e.noteShift = WideNoteShift;
  const int patterns = std::min(e.patterns, ImagePatternCount(e.image));
  for (int pattern = 0; pattern < patterns; ++pattern) {
    for (int row = 0; row < Rows; ++row) {
      for (int track = 0; track < Channels; ++track) {
        WriteEvent(e, pattern, row, track, ImageCell(e.image, pattern, row, track));
      }
    }
  }
}

// Starts a module file of any format that `load` loads into the context,
// played as libxmp plays it.
bool StartWholeFile(const std::function<int(xmp_context)>& load, int endAfterLoops) {
  StopPlaying();
  PlayerState& s = *player;
  if (s.engine.context == nullptr) s.engine.context = xmp_create_context();
  if (s.engine.context == nullptr) return false;
  s.onClock = s.output == AudioOutput::Clock || !OpenDevice();
  AudioLock lock;
  Engine& e = s.engine;
  if (load(e.context) != 0) return false;
  e.loaded = true;
  if (xmp_start_player(e.context, s.rate, 0) != 0) {
    xmp_release_module(e.context);
    e.loaded = false;
    return false;
  }
  xmp_set_player(e.context, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
  xmp_set_player(e.context, XMP_PLAYER_MIX, s.separation);
  const xmp_module* mod = LoadedModule(e);
  e.wholeFile = true;
  e.endAfterLoops = std::max(endAfterLoops, 0);
  e.channels = std::clamp(mod->chn, 0, MaxMeterChannels);
  e.image = {};
  e.patterns = mod->pat;
  e.noteShift = 0;
  e.shownCells.clear();
  e.volumesPending = false;
  e.ptPending = false;
  e.jumpPending = false;
  e.paused = false;
  e.volumePercent = 100;
  e.volumePercentPending = false;
  e.ended = false;
  e.lastLoopCount = 0;
  e.haveRow = false;
  e.position = 0;
  e.row = 0;
  e.tick = 0;
  e.renderedFrames = 0;
  e.tickFrames = s.rate * 5 / (2 * std::max(mod->bpm, 1));
  e.pending.clear();
  e.pendingRead = 0;
  e.playing = true;

  s.written.store(0, std::memory_order_relaxed);
  s.lastCallback.Reset();
  s.active = true;
  s.startTime = Now();
  s.startPosition = 0;
  s.jumpSlot = -1;
  s.channelVolumes = {255, 255, 255, 255};
  s.levels = {};
  s.levelTicks = {};
  s.pausedAt = 0;
  if (!s.onClock) SDL_PauseAudioDevice(s.device, 0);
  return true;
}

}  // namespace

bool StartPlaying(std::span<const uint8_t> image, const SamplePointerTable& table, int position,
                  int speed, bool wholePeriodTable) {
  StopPlaying();
  PlayerState& s = *player;
  if (image.size() < ImageHeaderBytes) return false;
  const int length = image[ImageSongLengthOffset];
  if (length < 1 || length > 128 || position < 0 || position >= length) return false;
  if (s.engine.context == nullptr) s.engine.context = xmp_create_context();
  if (s.engine.context == nullptr) return false;

  s.onClock = s.output == AudioOutput::Clock || !OpenDevice();
  AudioLock lock;
  Engine& e = s.engine;
  // The whole period range needs a slot for the form that gives it (every
  // module has one: a slot without a sample, else the longest sample).
  const int spare =
      wholePeriodTable || NeedsWholePeriodRange(image) ? SpareInstrument(image, table) : -1;
  std::vector<uint8_t> module = BuildPlayerModule(image, table, spare);
  if (xmp_load_module_from_memory(e.context, module.data(), static_cast<long>(module.size())) !=
      0) {
    return false;
  }
  e.loaded = true;
  if (xmp_start_player(e.context, s.rate, 0) != 0) {
    xmp_release_module(e.context);
    e.loaded = false;
    return false;
  }
  // The form with the whole period range is played as the loader took it (the
  // ProTracker rules with Amiga periods); setting the ProTracker mode would
  // clamp the periods again.
  if (spare < 0) xmp_set_player(e.context, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  xmp_set_player(e.context, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
  xmp_set_player(e.context, XMP_PLAYER_MIX, s.separation);
  e.image = image;
  e.patterns = LoadedModule(e)->pat;
  e.noteShift = 0;
  e.shownCells.assign(image.begin() + ImageHeaderBytes, image.end());
  e.ptOn = s.ptOn;
  if (spare >= 0) SettleWideForm(e, spare, table[static_cast<size_t>(spare)] != nullptr);
  if (!e.ptOn) ApplyPTSetting(e);
  e.volumes = {255, 255, 255, 255};
  ApplyVolumes(e);
  e.volumesPending = false;
  e.ptPending = false;
  e.jumpPending = false;
  if (position > 0) xmp_set_position(e.context, position);
  const StartTempo tempo = speed == 0 ? FindStartTempo(image, position)
                                      : StartTempo{std::clamp(speed, 1, 31), DefaultTempo};
  InjectStartTempo(e, position, tempo);
  e.ended = false;
  e.lastLoopCount = 0;
  e.haveRow = false;
  e.position = position;
  e.row = 0;
  e.tick = 0;
  e.renderedFrames = 0;
  e.tickFrames = s.rate * 5 / (2 * tempo.tempo);
  e.pending.clear();
  e.pendingRead = 0;
  e.playing = true;

  s.written.store(0, std::memory_order_relaxed);
  s.lastCallback.Reset();  // under the audio lock: the callback is not running
  s.active = true;
  s.startTime = Now();
  s.startPosition = position;
  s.jumpSlot = -1;
  s.channelVolumes = {255, 255, 255, 255};
  s.levels = {};
  s.levelTicks = {};
  s.pausedAt = 0;
  if (!s.onClock) SDL_PauseAudioDevice(s.device, 0);
  return true;
}

bool StartPlayingFile(const std::string& path, int endAfterLoops) {
  return StartWholeFile([&](xmp_context context) { return xmp_load_module(context, path.c_str()); },
                        endAfterLoops);
}

bool StartPlayingFileBytes(std::span<const uint8_t> bytes, int endAfterLoops) {
  return StartWholeFile(
      [&](xmp_context context) {
        return xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size()));
      },
      endAfterLoops);
}

bool PlayerReadsFile(const std::string& path) {
  xmp_test_info info{};
  return xmp_test_module(path.c_str(), &info) == 0;
}

PlayedModule PlayingModule() {
  PlayerState& s = *player;
  PlayedModule facts;
  if (!s.active || !s.engine.loaded) return facts;
  AudioLock lock;
  xmp_module_info info{};
  xmp_get_module_info(s.engine.context, &info);
  if (info.mod == nullptr) return facts;
  facts.title = std::string(info.mod->name, strnlen(info.mod->name, XMP_NAME_SIZE));
  facts.format = std::string(info.mod->type, strnlen(info.mod->type, XMP_NAME_SIZE));
  facts.channels = info.mod->chn;
  facts.positions = info.mod->len;
  xmp_frame_info frame{};
  xmp_get_frame_info(s.engine.context, &frame);
  facts.totalMs = std::max(frame.total_time, 0);
  return facts;
}

HeardPoint HeardSongPoint() {
  HeardPoint point;
  if (!player->active) return point;
  const TickView view = Heard();
  if (view.index < 0) return point;
  point.position = view.nextPosition;
  point.pattern = view.pattern;
  point.row = view.nextRow;
  point.rows = view.rows;
  point.timeMs = view.timeMs;
  point.loops = view.loops;
  point.ended = view.ended;
  return point;
}

void PausePlaying(bool paused) {
  PlayerState& s = *player;
  if (!s.active || paused == PlayingPaused()) return;
  if (s.onClock) {
    RenderOnClock();
    const Micros now = Now();
    if (paused) {
      s.pausedAt = std::max<Micros>(now, 1);
    } else {
      s.startTime += now - s.pausedAt;
      s.pausedAt = 0;
    }
    return;
  }
  AudioLock lock;
  s.engine.paused = paused;
}

bool PlayingPaused() {
  const PlayerState& s = *player;
  return s.active && (s.onClock ? s.pausedAt != 0 : s.engine.paused);
}

void PlayerVolume(int percent) {
  PlayerState& s = *player;
  if (!s.active) return;
  RenderOnClock();
  AudioLock lock;
  s.engine.volumePercent = std::clamp(percent, 0, 100);
  s.engine.volumePercentPending = true;
}

void SetChannelVolumes(const std::array<uint8_t, 4>& volumes) {
  PlayerState& s = *player;
  s.channelVolumes = volumes;
  if (!s.active) return;
  RenderOnClock();
  AudioLock lock;
  s.engine.volumes = volumes;
  s.engine.volumesPending = true;
}

void StopPlaying() {
  PlayerState& s = *player;
  if (!s.active) return;
  if (!s.onClock && s.device != 0) SDL_PauseAudioDevice(s.device, 1);
  {
    AudioLock lock;
    ReleaseModule(s.engine);
  }
  s.active = false;
  s.pausedAt = 0;
}

int PlayPosition() {
  const PlayerState& s = *player;
  if (!s.active) return s.startPosition;
  const TickView view = Heard();
  if (view.index < 0) return s.startPosition;
  if (s.jumpSlot >= 0 && view.index < s.jumpSlot) return s.jumpPosition;
  return view.nextPosition;
}

int PlayRow() {
  const PlayerState& s = *player;
  if (!s.active) return 0;
  const TickView view = Heard();
  if (view.index < 0) return 0;
  if (s.jumpSlot >= 0 && view.index < s.jumpSlot) return 0;
  return view.nextRow;
}

bool SongEnded() {
  const PlayerState& s = *player;
  if (!s.active) return true;
  const TickView view = Heard();
  if (s.jumpSlot >= 0 && view.index < s.jumpSlot) return false;
  return view.ended;
}

void JumpToPosition(int position) {
  PlayerState& s = *player;
  if (!s.active || s.engine.image.empty()) return;
  const int length = s.engine.image[ImageSongLengthOffset];
  if (position < 0 || position >= length) return;
  RenderOnClock();
  AudioLock lock;
  s.engine.jumpPending = true;
  s.engine.jumpTo = position;
  s.jumpSlot = s.written.load(std::memory_order_acquire);
  s.jumpPosition = position;
}

int ChannelLevel(int channel) {
  PlayerState& s = *player;
  if (channel < 0 || channel >= (s.engine.wholeFile ? s.engine.channels : Channels)) return 0;
  const auto c = static_cast<size_t>(channel);
  const TickView view = Heard();
  const auto t = static_cast<uint8_t>(view.tick);
  const auto elapsed = static_cast<uint8_t>(t - s.levelTicks[c]);
  s.levelTicks[c] = t;
  if (!s.active || view.index < 0) return s.levels[c] / 3;
  if (view.samplePosition[c] < 256) {
    s.levels[c] = std::min<int>(view.volume[c], 63) * 3;
  } else if (4 * elapsed < s.levels[c]) {
    s.levels[c] -= 4 * elapsed;
  }
  return s.levels[c] / 3;
}

bool AnyChannelSounding() {
  const PlayerState& s = *player;
  if (!s.active) return false;
  const TickView view = Heard();
  if (view.index < 0 || view.ended) return false;
  for (size_t c = 0; c < Channels; ++c) {
    if (view.volume[c] > 0 && s.channelVolumes[c] > 0) return true;
  }
  return false;
}

int ChannelSamplePosition(int channel) {
  const PlayerState& s = *player;
  if (!s.active || channel < 0 || channel >= Channels) return -1;
  const auto c = static_cast<size_t>(channel);
  const TickView view = Heard();
  if (view.index < 0 || view.ended || view.volume[c] == 0 || s.channelVolumes[c] == 0) return -1;
  return static_cast<int>(view.samplePosition[c]);
}

uint8_t PlayerTickCount() {
  return static_cast<uint8_t>(Heard().tick);
}

Micros NextTickHeardAt() {
  if (!player->active || PlayingPaused()) return Never;
  const TickView view = Heard();
  if (view.index < 0) return HeardAt(0);
  return HeardAt(view.startFrame + std::max(view.frames, 1));
}

Micros NextRowHeardAt() {
  if (!player->active || PlayingPaused()) return Never;
  const TickView view = Heard();
  if (view.index < 0) return HeardAt(0);
  const int ticksLeft = std::max(view.rowTicks - view.rowTick, 1);
  return HeardAt(view.startFrame + static_cast<int64_t>(ticksLeft) * std::max(view.frames, 1));
}

void TogglePT() {
  PlayerState& s = *player;
  s.ptOn = !s.ptOn;
  if (!s.active) return;
  RenderOnClock();
  AudioLock lock;
  s.engine.ptOn = s.ptOn;
  s.engine.ptPending = true;
}

bool PTSetting() {
  return player->ptOn;
}

void ToggleSpeakerMix() {
  player->speakerMix = !player->speakerMix;
}
bool SpeakerMix() {
  return player->speakerMix;
}

void MixingRate(uint16_t hz) {
  player->rate = std::clamp(hz, MinMixingRate, MaxMixingRate);
}
uint16_t CurrentMixingRate() {
  return player->rate;
}

void StereoSeparation(int percent) {
  player->separation = std::clamp(percent, 0, 100);
}
int CurrentStereoSeparation() {
  return player->separation;
}

void SetAudioOutput(AudioOutput output) {
  player->output = output;
}

bool PlayingOnDevice() {
  return player->active && !player->onClock;
}

void SetRenderSink(std::function<void(std::span<const int16_t>)> sink) {
  player->sink = std::move(sink);
}

bool RenderNextTick() {
  PlayerState& s = *player;
  Engine& e = s.engine;
  if (!s.active || !s.onClock || !e.playing || e.ended) return false;
  const bool jumped = ApplyPendingChanges(e);
  ++e.tick;
  xmp_frame_info info{};
  if (!PlayFrame(e, jumped, info)) return false;
  const size_t samples = static_cast<size_t>(info.buffer_size) / 2;
  e.renderedFrames += static_cast<int64_t>(samples / 2);
  if (s.sink) s.sink(std::span<const int16_t>(static_cast<const int16_t*>(info.buffer), samples));
  return true;
}

int SongDurationMs() {
  Engine& e = player->engine;
  if (!player->active || !e.loaded) return 0;
  xmp_frame_info info{};
  xmp_get_frame_info(e.context, &info);
  return std::max(info.total_time, 0);
}

void ResetPlayer() {
  if (player) {
    StopPlaying();
    CloseDevice();
    if (player->engine.context != nullptr) xmp_free_context(player->engine.context);
  }
  player = std::make_unique<PlayerState>();
  DeviceList = BuildDeviceList({});
  DeviceIndex = 0;
  OutputDevice = 0;
}

}  // namespace vext
