// Private pieces of the media player: the file source (libav*) and the
// sound output (ALSA). Not installed, not exported.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qvn::media {

// A whole sound track, decoded once, as interleaved signed 16-bit samples.
struct Pcm {
  std::vector<int16_t> samples;
  int rate = 44100;
  int channels = 2;
  int64_t frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// A media file opened for playing: its video stream decoded frame by frame
// on demand, its sound track decoded whole when it is opened.
class MediaSource {
 public:
  // nullptr when the file does not open, is no regular file, or lacks the
  // stream asked for (a video stream when `needVideo`, else a sound track).
  static std::unique_ptr<MediaSource> Open(const std::string& nativePath, bool needVideo);
  ~MediaSource();
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  bool hasVideo() const;
  int64_t lengthMs() const { return lengthMs_; }
  std::shared_ptr<const Pcm> pcm() const { return pcm_; }

  // Back to the first frame (nothing shown until the next AdvanceTo).
  void SeekStart();
  // Decodes up to the frame that shows at `ms`; true when the shown frame
  // changed. Going backwards needs SeekStart first.
  bool AdvanceTo(int64_t ms);
  const QImage& frame() const { return shown_; }
  int64_t shownAt() const { return shownAt_; }

  struct Video;

 private:
  MediaSource() = default;
  bool DecodeNext();

  std::unique_ptr<Video> video_;
  std::shared_ptr<const Pcm> pcm_;
  int64_t lengthMs_ = 0;
  QImage shown_;
  int64_t shownAt_ = -1;
  QImage next_;
  int64_t nextAt_ = -1;
  bool nextValid_ = false;
  bool ended_ = false;
};

// Plays a Pcm on the ALSA default device from a given frame, on a thread of
// its own, until its end or Stop.
class SoundOutput {
 public:
  ~SoundOutput() { Stop(); }
  // False (nothing is played: the silent clock) when no sound device opens.
  bool Start(std::shared_ptr<const Pcm> pcm, int64_t fromFrame);
  void Stop();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace qvn::media
