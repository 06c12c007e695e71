// Plays a short built-in module on the sound device (silently on the clock when
// there is none) until the song ends, then prints how it went:
//   "OUTPUT device|clock", "ENDED <milliseconds>" or "TIMEOUT".
// The song: one position at speed 1 (64 ticks of 20 ms, 1.28 s), a looped note.
#include <cstdio>

#include "audio/player.h"
#include "platform/host_clock.h"
#include "support/image_builder.h"

int main() {
  vext::SetClock(vext::HostClock());
  vext::InitPlayer();
  vext::MixingRate(22050);
  vext::test::ImageBuilder b(1, 1);
  b.Instrument(1, 2000, 64, 0, 2000);
  b.Cell(0, 0, 0, 428, 1, 0xF, 0x01);
  const vext::Micros start = vext::Now();
  if (!vext::StartPlaying(b.image, b.table, 0, 0)) {
    std::printf("START FAILED\n");
    return 1;
  }
  std::printf("OUTPUT %s\n", vext::PlayingOnDevice() ? "device" : "clock");
  bool ended = false;
  while (vext::Now() - start < 10'000'000) {
    vext::Sleep(5);
    if (vext::SongEnded()) {
      ended = true;
      break;
    }
  }
  if (ended) {
    std::printf("ENDED %lld\n", static_cast<long long>((vext::Now() - start) / 1000));
  } else {
    std::printf("TIMEOUT\n");
  }
  vext::StopPlaying();
  vext::ShutDownPlayer();
  return ended ? 0 : 2;
}
