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

// A file's sound track decoded as it is played, converted to interleaved
// signed 16-bit stereo samples at 44.1 kHz. Each player opens its own.
class SoundTrack {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kChannels = 2;
  // nullptr when the file has no sound track whose first samples decode, or
  // one whose rate or channel count is not played.
  static std::unique_ptr<SoundTrack> Open(const std::string& nativePath);
  ~SoundTrack();
  SoundTrack(const SoundTrack&) = delete;
  SoundTrack& operator=(const SoundTrack&) = delete;

  // Up to `frames` frames into `out`; fewer only at the end (0 there).
  size_t Read(int16_t* out, size_t frames);
  // Passes over the next `frames` frames.
  void Skip(int64_t frames);
  // How long the track plays, from the file's own length, else counted.
  int64_t lengthMs() const { return lengthMs_; }

  struct Decoder;

 private:
  SoundTrack() = default;
  std::unique_ptr<Decoder> d_;
  int64_t lengthMs_ = 0;
};

// A media file opened for playing: its video stream decoded frame by frame
// on demand; its sound track only looked at (SoundTrack decodes it as it
// plays).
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
  bool hasSound() const { return hasSound_; }
  const std::string& path() const { return path_; }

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
  std::string path_;
  bool hasSound_ = false;
  int64_t lengthMs_ = 0;
  QImage shown_;
  int64_t shownAt_ = -1;
  QImage next_;
  int64_t nextAt_ = -1;
  bool nextValid_ = false;
  bool ended_ = false;
};

// Plays a file's sound track on the ALSA default device from a given frame,
// on a thread of its own (which opens and decodes the track), until its end
// or Stop.
class SoundOutput {
 public:
  ~SoundOutput() { Stop(); }
  // False (nothing is played: the silent clock) when no sound device opens.
  bool Start(const std::string& nativePath, int64_t fromFrame);
  void Stop();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace qvn::media
