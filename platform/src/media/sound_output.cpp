// Sound through ALSA's "default" device. When it does not open (no sound
// card, a headless machine) nothing is played and the player's clock alone
// keeps time.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "media/media_internal.h"

namespace qvn::media {

namespace {

// ALSA reports a missing card on standard error by itself; the player says
// what it did in its own log instead.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

constexpr snd_pcm_uframes_t kChunkFrames = 1024;  // about 23 ms: how soon Stop is heard

}  // namespace

bool SoundOutput::Start(const std::string& nativePath, int64_t fromFrame) {
  Stop();
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&SilentAlsaErrors); });
  snd_pcm_t* handle = nullptr;
  // Opened without blocking, so a device held by another program fails at
  // once instead of holding the caller.
  if (snd_pcm_open(&handle, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  if (snd_pcm_nonblock(handle, 0) < 0 ||
      snd_pcm_set_params(handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                         static_cast<unsigned>(SoundTrack::kChannels), static_cast<unsigned>(SoundTrack::kRate), 1,
                         100000) < 0) {
    snd_pcm_close(handle);
    return false;
  }
  stop_ = false;
  // The track is opened and decoded on the sound's own thread, a chunk
  // ahead of the device, so nothing of it waits on the caller's.
  thread_ = std::thread([this, handle, nativePath, fromFrame] {
    std::unique_ptr<SoundTrack> track = SoundTrack::Open(nativePath);
    if (track) track->Skip(std::max<int64_t>(0, fromFrame));
    std::vector<int16_t> chunk(kChunkFrames * SoundTrack::kChannels);
    while (track && !stop_) {
      const size_t got = track->Read(chunk.data(), kChunkFrames);
      if (got == 0) break;
      size_t at = 0;
      while (!stop_ && at < got) {
        snd_pcm_sframes_t w = snd_pcm_writei(handle, chunk.data() + at * SoundTrack::kChannels, got - at);
        if (w < 0) w = snd_pcm_recover(handle, static_cast<int>(w), 1);
        if (w < 0) {
          stop_ = true;
          break;
        }
        at += static_cast<size_t>(w);
      }
    }
    if (stop_) snd_pcm_drop(handle);
    else snd_pcm_drain(handle);
    snd_pcm_close(handle);
  });
  return true;
}

void SoundOutput::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace qvn::media
