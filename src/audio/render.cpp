#include "audio/render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/player.h"
#include "audio/player_image.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "modfile/mod_reader.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vext {
namespace {

// The samples go to the file in pieces of this size.
constexpr size_t WriteChunkBytes = 1 << 16;

void PutLittle(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Checks that `path` is a file that can be read. "" or the reason it is not.
std::string ReadableFileProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return path + ": not a file";
  const auto head = ReadFileBytes(path, 1);
  if (!head) return path + ": cannot be read: " + std::strerror(errno ? errno : EIO);
  return "";
}

// Checks that the file at `path` is long enough to be a module; its list entry
// is then slot 1 of the ModuleList. "" or the reason it is not.
std::string OpenModuleEntry(const std::string& path) {
  FreeModuleList();
  int nextSlot = 1;
  auto entry = std::make_unique<FileEntry>();
  entry->hostName = path;
  AppendModuleEntry(nextSlot, std::move(entry));
  if (!ReadModuleHeader(1, false)) return path + ": cannot be read";
  const std::string problem = ModuleFileProblem(path, ModuleSlot(1).instrumentCount);
  return problem.empty() ? "" : path + ": " + problem;
}

}  // namespace

std::string WavHeader(uint32_t rate, uint64_t frames) {
  const uint64_t dataBytes = frames * 4;
  std::string h = "RIFF";
  PutLittle(h, 36 + dataBytes, 4);
  h += "WAVEfmt ";
  PutLittle(h, 16, 4);
  PutLittle(h, 1, 2);  // PCM
  PutLittle(h, 2, 2);  // stereo
  PutLittle(h, rate, 4);
  PutLittle(h, rate * 4ull, 4);
  PutLittle(h, 4, 2);
  PutLittle(h, 16, 2);
  h += "data";
  PutLittle(h, dataBytes, 4);
  return h;
}

namespace {

// Where the WAV's bytes go while it is rendered.
struct WavTarget {
  std::function<std::string()> open;  // "" or why the WAV cannot be written, naming it
  std::function<bool(const void* data, size_t size)> write;
  std::function<bool(uint64_t offset, const void* data, size_t size)> writeAt;
};

// Loads the module and renders it into `wav`. Fails with `error` set when the
// module will not do or the WAV cannot be opened, and with `error` empty when
// a write failed (the caller names its output).
RenderResult RenderInto(const std::string& modulePath, const WavTarget& wav,
                        const RenderSettings& settings, const RenderProgress& progress) {
  RenderResult result;
  result.error = ReadableFileProblem(modulePath);
  if (!result.error.empty()) return result;

  InitPlayer();
  SetAudioOutput(AudioOutput::Clock);
  MixingRate(settings.mixingRate);
  StereoSeparation(settings.separation);
  if (PTSetting() != settings.ptOn) TogglePT();

  // A module the editor reads plays as the editor plays it; any other file
  // libxmp reads (other formats, channel counts, the editor's own limits)
  // plays as libxmp plays it, one pass of its song.
  std::string refusal = OpenModuleEntry(modulePath);
  bool loaded = false;
  if (refusal.empty()) {
    TheModule.entrySlot = 1;
    TheModule.playOnly = true;
    // The reader's messages are the editor's words: a refusal says why, a
    // warning is passed on.
    std::vector<std::string> messages;
    ErrorMessageHandler = [&](const std::string& message) { messages.push_back(message); };
    loaded = LoadModule(false);
    ErrorMessageHandler = nullptr;
    if (!loaded) {
      ResetModule();
      refusal =
          modulePath + ": " +
          (messages.empty() ? std::string("not a module (it cannot be loaded)") : messages.back());
    } else if (TheModule.songLength == 0) {
      ResetModule();
      loaded = false;
      refusal = modulePath + ": not a module (its song has no positions)";
    } else {
      result.warnings = std::move(messages);
    }
  }
  FreeModuleList();
  const bool wholeFile = !loaded && PlayerReadsFile(modulePath);
  if (!loaded && !wholeFile) {
    result.error = refusal;
    return result;
  }
  std::vector<uint8_t> image;
  SamplePointerTable table{};
  if (loaded) {
    image.resize(ImageHeaderBytes + ImagePatternBytes * TheModule.patternCount);
    FillModuleImage(image, table);
  }

  if (std::string error = wav.open(); !error.empty()) {
    ResetModule();
    result.error = std::move(error);
    return result;
  }
  const std::string placeholder = WavHeader(0, 0);
  bool written = wav.write(placeholder.data(), placeholder.size());
  // The samples go out as they come from the mixer, little-endian, gathered
  // into pieces of WriteChunkBytes.
  std::vector<uint8_t> pending(WriteChunkBytes);
  size_t pendingBytes = 0;
  const auto flush = [&] {
    written = written && wav.write(pending.data(), pendingBytes);
    pendingBytes = 0;
  };
  // A song that starts over is cut at its duration to the frame.
  uint64_t maxFrames = 0;
  uint64_t frames = 0;
  uint64_t rendered = 0;  // every tick's frames, the cut ones too
  SetRenderSink([&](std::span<const int16_t> stereo) {
    rendered += stereo.size() / 2;
    const uint64_t room = maxFrames > frames ? maxFrames - frames : 0;
    stereo = stereo.first(std::min<size_t>(stereo.size(), room * 2));
    frames += stereo.size() / 2;
    while (!stereo.empty()) {
      const size_t count = std::min(stereo.size(), (pending.size() - pendingBytes) / 2);
      uint8_t* to = pending.data() + pendingBytes;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, stereo.data(), count * 2);
      } else {
        for (size_t i = 0; i < count; ++i) {
          const auto v = static_cast<uint16_t>(stereo[i]);
          to[2 * i] = static_cast<uint8_t>(v & 0xFF);
          to[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
      pendingBytes += count * 2;
      stereo = stereo.subspan(count);
      if (pendingBytes == pending.size()) flush();
    }
  });

  const bool started =
      wholeFile ? StartPlayingFile(modulePath, 1) : StartPlaying(image, table, 0, 0);
  const uint32_t rate = CurrentMixingRate();
  // The duration libxmp's scan found when the player loaded the module.
  const int durationMs = SongDurationMs();
  const Micros limit = durationMs > 0
                           ? std::min<Micros>(durationMs * 1000LL, MaxRenderSeconds * 1'000'000)
                           : MaxRenderSeconds * 1'000'000;
  maxFrames = static_cast<uint64_t>(limit) * rate / 1'000'000;
  if (started) {
    // Played on a little past the cut to tell a song that ends there from one
    // that starts over: every tick that begins by then.
    const uint64_t lastStart = static_cast<uint64_t>(limit + 500'000) * rate / 1'000'000;
    uint64_t nextReport = 0;
    bool ended = false;
    while (written && rendered <= lastStart) {
      if (!RenderNextTick()) {
        ended = true;
        break;
      }
      if (progress && rendered >= nextReport) {
        progress(static_cast<double>(frames) / rate);
        nextReport = rendered + rate;
      }
    }
    result.songEnded = ended;
    StopPlaying();
  }
  SetRenderSink(nullptr);
  ResetModule();

  flush();
  if (!started) {
    result.error = modulePath + ": not a module (the player refuses it)";
    return result;
  }
  if (written) {
    const std::string header = WavHeader(rate, frames);
    written = wav.writeAt(0, header.data(), header.size());
  }
  if (!written) return result;
  if (progress) progress(static_cast<double>(frames) / rate);
  result.ok = true;
  result.frames = frames;
  result.rate = rate;
  return result;
}

// Writes all of `size` bytes to `fd`; 0 or the error.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Renders into an open file descriptor (standard output, a device, a pipe)
// through a temporary file, so that the WAV header can be completed first.
RenderResult RenderIntoDescriptor(const std::string& modulePath, int fd,
                                  const std::string& outputName, const RenderSettings& settings,
                                  const RenderProgress& progress);

}  // namespace

RenderResult RenderModule(const std::string& modulePath, const std::string& wavPath,
                          const RenderSettings& settings, const RenderProgress& progress) {
  // An output that is no regular file (a device, a pipe) is written into,
  // never replaced.
  if (struct stat info{};
      ::stat(wavPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    const int fd = ::open(wavPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      RenderResult failed;
      failed.error = wavPath + ": " + std::strerror(errno);
      return failed;
    }
    RenderResult result = RenderIntoDescriptor(modulePath, fd, wavPath, settings, progress);
    ::close(fd);
    return result;
  }
  // The WAV is written out of sight and put in place whole when it is done: a
  // failed or interrupted render leaves no half file and the old one as it was.
  // A link stays a link; its target gets the WAV.
  const std::string path = FollowLinks(wavPath);
  PendingFile file;
  const WavTarget target{[&]() -> std::string {
                           const int error = path.empty() ? ELOOP : file.Open(path);
                           return error ? wavPath + ": " + std::strerror(error) : "";
                         },
                         [&](const void* data, size_t size) { return file.Write(data, size); },
                         [&](uint64_t offset, const void* data, size_t size) {
                           return file.WriteAt(offset, data, size);
                         }};
  RenderResult result = RenderInto(modulePath, target, settings, progress);
  const int committed = result.ok ? file.Commit() : 0;
  if (!result.ok || committed != 0) {
    file.Discard();
    if (result.error.empty()) {
      result.ok = false;
      result.error = wavPath + ": cannot be written" +
                     (committed != 0 ? std::string(": ") + std::strerror(committed) : "");
    }
  }
  return result;
}

RenderResult RenderModuleTo(const std::string& modulePath, int fd, const RenderSettings& settings,
                            const RenderProgress& progress) {
  return RenderIntoDescriptor(modulePath, fd, "standard output", settings, progress);
}

namespace {

RenderResult RenderIntoDescriptor(const std::string& modulePath, int fd,
                                  const std::string& outputName, const RenderSettings& settings,
                                  const RenderProgress& progress) {
  std::unique_ptr<std::FILE, FileCloser> file;
  int failure = 0;
  const auto track = [&](bool done) {
    if (!done && failure == 0) failure = errno ? errno : EIO;
    return done;
  };
  const WavTarget target{
      [&]() -> std::string {
        file.reset(std::tmpfile());
        return file ? "" : std::string("a temporary file: ") + std::strerror(errno);
      },
      [&](const void* data, size_t size) {
        return track(size == 0 || std::fwrite(data, 1, size, file.get()) == size);
      },
      [&](uint64_t offset, const void* data, size_t size) {
        return track(std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) == 0 &&
                     std::fwrite(data, 1, size, file.get()) == size);
      }};
  RenderResult result = RenderInto(modulePath, target, settings, progress);
  if (result.ok && std::fflush(file.get()) == 0 && std::fseek(file.get(), 0, SEEK_SET) == 0) {
    std::vector<char> chunk(WriteChunkBytes);
    size_t n = 0;
    while (failure == 0 && (n = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
      failure = WriteAll(fd, chunk.data(), n);
    }
    if (failure == 0 && std::ferror(file.get())) failure = EIO;
    if (failure != 0) {
      result.ok = false;
      result.error = outputName + ": cannot be written: " + std::strerror(failure);
    }
  } else if (result.error.empty()) {
    result.ok = false;
    result.error = std::string("a temporary file: cannot be written") +
                   (failure != 0 ? std::string(": ") + std::strerror(failure) : "");
  }
  return result;
}

}  // namespace

}  // namespace vext
