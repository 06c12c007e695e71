/*
 * Reads sample files of other programs into Sound values, converts them to instrument data, and
 * writes an instrument back out as a WAV file. SampleFileKindOf picks a kind from the name.
 * SoundTitle and ReadSampleSound then hand WAV, AIFF, FLAC and OGG to SoundFileTitle and
 * ReadSoundFile, and parse IFF 8SVX and raw signed 8-bit bytes here. ConvertSound resamples a
 * Sound's float frames to C3Rate when asked, fits them to MaxSampleBytes, rounds them to
 * even-length signed bytes and rescales the loop into words through LoopWords. WavSampleBytes
 * builds fmt, LIST INFO, data and smpl chunks from an instrument.
 */
#include "modfile/sample_import.h"

#include <algorithm>
#include <cmath>

#include "modfile/resampler.h"
#include "platform/files.h"

namespace vext {

namespace {

// What an IFF file's first bytes are read for its NAME.
constexpr size_t SvxTitleBytes = 4096;
// The largest sound file read whole by the program itself (8SVX, raw).
constexpr size_t MaxOwnSoundBytes = size_t{256} << 20;
// The VHDR bytes ParseSvx needs: the volume, the last field it uses, is four bytes at offset 16.
constexpr size_t SvxHeaderBytes = 20;

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view upperSuffix) {
  if (name.size() < upperSuffix.size()) return false;
  const std::string_view end = name.substr(name.size() - upperSuffix.size());
  return std::equal(end.begin(), end.end(), upperSuffix.begin(),
                    [](char a, char b) { return Upper(a) == b; });
}

// Tries each prefix of `name` long enough to end in `upperPart`: "a.smp.bak" matches ".SMP"
// through its prefix "a.smp".
bool ContainsIgnoringCase(std::string_view name, std::string_view upperPart) {
  for (size_t i = 0; i + upperPart.size() <= name.size(); ++i) {
    if (EndsWithIgnoringCase(name.substr(0, i + upperPart.size()), upperPart)) return true;
  }
  return false;
}

// Big-endian, as IFF stores numbers; callers must leave four bytes from `at`, since nothing is
// checked here.
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

uint16_t Be16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

bool IdIs(std::span<const uint8_t> b, size_t at, std::string_view id) {
  return b.size() >= at + 4 && std::equal(id.begin(), id.end(), b.begin() + static_cast<long>(at));
}

// One chunk of an IFF FORM; `data` may be shorter than `size` in a cut file.
struct IffChunk {
  std::string_view id;
  // The declared size, which steps to the next chunk even when `data` was clipped.
  uint32_t size = 0;
  std::span<const uint8_t> data;
};

// The chunks of the FORM in `bytes` (its type already checked), as far as
// the bytes reach.
std::vector<IffChunk> IffChunks(std::span<const uint8_t> bytes) {
  std::vector<IffChunk> chunks;
  // The FORM size counts from byte 8; a FORM claiming 1000 bytes in a 500-byte buffer ends at 500.
  const size_t formEnd = std::min<size_t>(bytes.size(), size_t{8} + Be32(bytes, 4));
  size_t at = 12;
  while (at + 8 <= formEnd) {
    IffChunk chunk;
    chunk.id = std::string_view(reinterpret_cast<const char*>(bytes.data() + at), 4);
    chunk.size = Be32(bytes, at + 4);
    const size_t start = at + 8;
    const size_t available = std::min<size_t>(chunk.size, formEnd - start);
    chunk.data = bytes.subspan(start, available);
    chunks.push_back(chunk);
    // Odd sizes carry a pad byte: a 5-byte NAME moves `at` by 8 + 5 + 1 = 14.
    at = start + size_t{chunk.size} + (chunk.size & 1u);
  }
  return chunks;
}

bool IsSvx(std::span<const uint8_t> bytes) {
  return bytes.size() >= 12 && IdIs(bytes, 0, "FORM") && IdIs(bytes, 8, "8SVX");
}

std::string ChunkText(std::span<const uint8_t> data) {
  std::string text(data.begin(), data.end());
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

void WriteLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void WriteLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void WriteId(std::vector<uint8_t>& out, std::string_view id) {
  out.insert(out.end(), id.begin(), id.end());
}

}  // namespace

SampleFileKind SampleFileKindOf(std::string_view name) {
  // ".SMP" anywhere in the name is tested only after every extension, so "x.smp.wav" is a Sound.
  for (std::string_view extension : {".WAV", ".AIFF", ".AIF", ".FLAC", ".OGG"}) {
    if (EndsWithIgnoringCase(name, extension)) return SampleFileKind::Sound;
  }
  if (EndsWithIgnoringCase(name, ".IFF") || EndsWithIgnoringCase(name, ".8SVX")) {
    return SampleFileKind::Svx;
  }
  if (EndsWithIgnoringCase(name, ".RAW")) return SampleFileKind::Raw;
  if (ContainsIgnoringCase(name, ".SMP")) return SampleFileKind::Smp;
  return SampleFileKind::None;
}

bool IsWavName(std::string_view name) {
  return EndsWithIgnoringCase(name, ".WAV");
}

std::string NameWithoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string SvxName(std::span<const uint8_t> bytes) {
  // Works on a file's first bytes too, since IffChunks clips chunks to what is present; a NAME cut
  // by the end gives its start.
  if (!IsSvx(bytes)) return {};
  for (const IffChunk& chunk : IffChunks(bytes)) {
    if (chunk.id == "NAME") return ChunkText(chunk.data);
  }
  return {};
}

std::optional<Sound> ParseSvx(std::span<const uint8_t> bytes, std::string& cause) {
  if (!IsSvx(bytes)) {
    cause = "not an IFF 8SVX sound";
    return std::nullopt;
  }
  std::optional<IffChunk> header;
  std::optional<IffChunk> body;
  Sound sound;
  for (const IffChunk& chunk : IffChunks(bytes)) {
    // A VHDR under 20 bytes is skipped; the last valid VHDR and the last NAME win, but only the
    // first BODY is kept.
    if (chunk.id == "VHDR" && chunk.data.size() >= SvxHeaderBytes) header = chunk;
    if (chunk.id == "NAME") sound.title = ChunkText(chunk.data);
    if (chunk.id == "BODY" && !body) body = chunk;
  }
  if (!header || !body) {
    cause = "no sound in the file";
    return std::nullopt;
  }
  const std::span<const uint8_t> h = header->data;
  // VHDR offsets: one-shot length 0, repeat length 4, rate 12, octave count 14, compression 15,
  // volume 16.
  const uint32_t oneShot = Be32(h, 0);
  const uint32_t repeat = Be32(h, 4);
  const uint16_t rate = Be16(h, 12);
  const uint8_t octaves = h[14];
  const uint8_t compression = h[15];
  // Further down, 0x10000 becomes 64 and 0x8000 becomes 32, with half a unit added for rounding;
  // zero leaves sound.volume untouched.
  const uint32_t volume = Be32(h, 16);
  if (compression != 0) {
    cause = "compressed 8SVX sounds are not read";
    return std::nullopt;
  }
  // Several octaves: the first (highest) one is oneShot + repeat bytes long.
  size_t length = body->data.size();
  // Widened to 64 bits so the two 32-bit lengths cannot wrap; 3 octaves with one-shot 1000 and
  // repeat 500 read the first 1500 bytes, fewer if the BODY is shorter.
  if (octaves > 1 && uint64_t{oneShot} + repeat > 0) {
    length = std::min<uint64_t>(length, uint64_t{oneShot} + repeat);
  }
  sound.frames.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    sound.frames.push_back(static_cast<float>(static_cast<int8_t>(body->data[i])) / 128.0f);
  }
  sound.rate = rate != 0 ? rate : C3Rate;
  // The loop starts where the one-shot part ends and spans the repeat part.
  if (repeat > 0) sound.loop = SoundLoop{oneShot, uint64_t{oneShot} + repeat};
  // The volume is 16.16 fixed point, 1.0 the full level; none given is full.
  if (volume != 0)
    sound.volume = static_cast<int>(std::min<uint64_t>(64, (uint64_t{volume} * 64 + 0x8000) >> 16));
  return sound;
}

Sound RawSound(std::span<const uint8_t> bytes) {
  Sound sound;
  sound.rate = C3Rate;
  sound.frames.reserve(bytes.size());
  for (uint8_t b : bytes)
    sound.frames.push_back(static_cast<float>(static_cast<int8_t>(b)) / 128.0f);
  return sound;
}

std::optional<Sound> ReadSampleSound(const std::string& path, SampleFileKind kind,
                                     std::string& cause) {
  if (kind == SampleFileKind::Sound) return ReadSoundFile(path, cause);
  if (kind != SampleFileKind::Svx && kind != SampleFileKind::Raw) {
    cause = "not a sound file";
    return std::nullopt;
  }
  const std::optional<std::vector<uint8_t>> bytes = ReadFileBytes(path, MaxOwnSoundBytes);
  if (!bytes) {
    cause = "the file cannot be read";
    return std::nullopt;
  }
  if (kind == SampleFileKind::Raw) return RawSound(*bytes);
  return ParseSvx(*bytes, cause);
}

std::optional<std::string> SoundTitle(const std::string& path, SampleFileKind kind) {
  std::string title;
  const size_t slash = path.rfind('/');
  const std::string fileName = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (kind == SampleFileKind::Sound) {
    const std::optional<std::string> own = SoundFileTitle(path);
    if (!own) return std::nullopt;
    title = *own;
  } else if (kind == SampleFileKind::Svx) {
    // Only SvxTitleBytes are read; a NAME chunk starting beyond them is missed, and the file name
    // is used instead.
    const std::optional<std::vector<uint8_t>> bytes = ReadFileBytes(path, SvxTitleBytes);
    if (!bytes || !IsSvx(*bytes)) return std::nullopt;
    title = SvxName(*bytes);
  } else if (kind == SampleFileKind::Raw) {
    // Raw files have no name field; this read only decides whether the file is listed.
    if (!ReadFileBytes(path, 1)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (title.empty()) title = NameWithoutExtension(fileName);
  return title;
}

int8_t ToSigned8(float value) {
  // NaN passes through std::clamp unchanged, so it becomes silence before the cast.
  if (std::isnan(value)) return 0;
  const double scaled = std::round(static_cast<double>(value) * 128.0);
  // Clamped while still a double, so 1.0 (128 once scaled) gives 127 instead of wrapping; -1.0
  // gives -128.
  return static_cast<int8_t>(std::clamp(scaled, -128.0, 127.0));
}

size_t FramesAt(const Sound& sound, bool toC3) {
  // Same conditions as ConvertSound's C-3 step; 16574 frames at 16574 Hz give 8287.
  if (!toC3 || sound.rate <= 0 || sound.rate == C3Rate) return sound.frames.size();
  return static_cast<size_t>(
      std::llround(static_cast<double>(sound.frames.size()) * C3Rate / sound.rate));
}

std::pair<uint16_t, uint16_t> LoopWords(std::optional<SoundLoop> loop, size_t bytes) {
  const uint64_t words = std::min<uint64_t>(bytes / 2, MaxSampleLength);
  if (!loop) return {0, 1};
  const uint64_t startWord = loop->start / 2;
  // The start rounds down to a word and the end rounds up, then is clipped to the data: {1001,
  // 3000} over 4000 bytes gives words 500 to 1500.
  const uint64_t endWord = std::min<uint64_t>((loop->end + 1) / 2, words);
  // A loop clipped away or shorter than two words becomes {0, 1}, which means no loop.
  if (endWord <= startWord || endWord - startWord < 2) return {0, 1};
  return {static_cast<uint16_t>(startWord), static_cast<uint16_t>(endWord - startWord)};
}

std::optional<ConvertedSample> ConvertSound(const Sound& sound, const SampleFit& fit) {
  ConvertedSample out;
  std::span<const float> frames = sound.frames;
  std::vector<float> resampled;
  double ratio = 1.0;
  // A 44100 Hz sound gives a ratio near 0.188; empty sounds skip this step.
  if (fit.toC3 && sound.rate > 0 && sound.rate != C3Rate && !frames.empty()) {
    ratio = static_cast<double>(C3Rate) / sound.rate;
    std::optional<std::vector<float>> r = ResampleFrames(frames, ratio);
    if (!r) return std::nullopt;
    resampled = std::move(*r);
    frames = resampled;
  }
  if (TooLongForSample(frames.size())) {
    if (fit.resampleToFit) {
      // A little under the limit, so that the resampler's rounding never
      // leaves a frame too many; what is left over is cut.
      const double fitRatio =
          static_cast<double>(MaxSampleBytes - 1) / static_cast<double>(frames.size());
      std::optional<std::vector<float>> r = ResampleFrames(frames, fitRatio);
      if (!r) return std::nullopt;
      // Replacing `resampled` frees the buffer `frames` may still view, so `frames` is re-pointed
      // at once.
      resampled = std::move(*r);
      frames = resampled;
      // Loop positions are in the original frames, so the two ratios multiply.
      ratio *= fitRatio;
      out.resampledToFit = true;
    }
    if (frames.size() > MaxSampleBytes) {
      frames = frames.first(MaxSampleBytes);
      // Trimming the resampler's leftovers after a fit is not reported as a cut.
      out.cut = !out.resampledToFit;
    }
  }
  out.data.reserve(frames.size() + 1);
  for (float value : frames) out.data.push_back(static_cast<uint8_t>(ToSigned8(value)));
  // Lengths count words, so odd data gets one zero byte; the reserve above leaves room for it.
  if (out.data.size() % 2 != 0) out.data.push_back(0);
  std::optional<SoundLoop> loop = sound.loop;
  // A loop at frame 4410 of a 44100 Hz sound moves to about 829 after C-3 resampling.
  if (loop && ratio != 1.0) {
    loop->start = static_cast<uint64_t>(std::llround(static_cast<double>(loop->start) * ratio));
    loop->end = static_cast<uint64_t>(std::llround(static_cast<double>(loop->end) * ratio));
  }
  // LoopWords clips the loop to the final data, so a loop past a cut shrinks or vanishes.
  std::tie(out.loopStart, out.loopLength) = LoopWords(loop, out.data.size());
  return out;
}

std::vector<uint8_t> WavSampleBytes(const Instrument& instrument) {
  // Fields go through SwapBytes to host order; the length is in words, and no more bytes than
  // sampleData holds are used.
  const size_t dataBytes =
      instrument.sampleData
          ? std::min<size_t>(2 * size_t{SwapBytes(instrument.length)}, instrument.sampleData.size())
          : 0;
  const uint16_t loopStart = SwapBytes(instrument.loopStart);
  const uint16_t loopLength = SwapBytes(instrument.loopLength);
  // A loop is written only when it is longer than one word and ends within the data.
  const bool looped = loopLength > 1 && 2 * (size_t{loopStart} + loopLength) <= dataBytes;
  std::string name = instrument.name.str();
  name.resize(std::min(name.find('\0'), name.size()));
  std::vector<uint8_t> out;
  WriteId(out, "RIFF");
  WriteLe32(out, 0);  // filled in at the end
  WriteId(out, "WAVE");
  WriteId(out, "fmt ");
  WriteLe32(out, 16);
  WriteLe16(out, 1);  // PCM
  WriteLe16(out, 1);  // mono
  WriteLe32(out, C3Rate);
  WriteLe32(out, C3Rate);  // bytes per second
  WriteLe16(out, 1);       // bytes per frame
  WriteLe16(out, 8);       // bits
  if (!name.empty()) {
    const size_t text = name.size() + 1;  // with its terminating zero
    const size_t padded = text + (text & 1u);
    WriteId(out, "LIST");
    // Counts "INFO", the INAM header and the padded text: "bass" gives text 5, padded 6, size 18.
    WriteLe32(out, static_cast<uint32_t>(4 + 8 + padded));
    WriteId(out, "INFO");
    WriteId(out, "INAM");
    WriteLe32(out, static_cast<uint32_t>(text));
    out.insert(out.end(), name.begin(), name.end());
    out.resize(out.size() + padded - name.size(), 0);
  }
  WriteId(out, "data");
  WriteLe32(out, static_cast<uint32_t>(dataBytes));
  // 8-bit WAV data is unsigned: 128 is silence.
  for (size_t i = 0; i < dataBytes; ++i) {
    // Flipping the top bit maps signed -128..127 onto unsigned 0..255, and 0 onto 128.
    out.push_back(static_cast<uint8_t>(instrument.sampleData.data()[i] ^ 0x80u));
  }
  // RIFF chunks are even-length; this pad byte is not counted in the data size.
  if (dataBytes % 2 != 0) out.push_back(0);
  WriteId(out, "smpl");
  WriteLe32(out, 36 + (looped ? 24 : 0));
  WriteLe32(out, 0);                                           // manufacturer
  WriteLe32(out, 0);                                           // product
  WriteLe32(out, static_cast<uint32_t>(1000000000 / C3Rate));  // nanoseconds per frame
  WriteLe32(out, 60);  // the note the sound is recorded at (MIDI, middle C)
  WriteLe32(out, 0);   // pitch fraction
  WriteLe32(out, 0);   // SMPTE format
  WriteLe32(out, 0);   // SMPTE offset
  WriteLe32(out, looped ? 1 : 0);
  WriteLe32(out, 0);  // sampler data
  if (looped) {
    WriteLe32(out, 0);  // cue point
    WriteLe32(out, 0);  // forward
    WriteLe32(out, 2u * loopStart);
    // Inclusive end in bytes: loopStart 100 and loopLength 50 give frames 200 to 299.
    WriteLe32(out, 2u * (uint32_t{loopStart} + loopLength) - 1);  // the last frame of the loop
    WriteLe32(out, 0);                                            // fraction
    WriteLe32(out, 0);                                            // play count: endless
  }
  // Everything after the RIFF id and size, patched into the placeholder at byte 4.
  const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riffSize >> (8 * i));
  return out;
}

}  // namespace vext
