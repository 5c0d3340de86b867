// The media player of the system: a video clip (with its sound, if any) or a
// sound, opened from a file and played on the platform's timers. Commands
// follow the media control the library forms were written for: open, play
// (with an end notice), rewind, step, stop and close, each with the waiting
// and notifying settings that apply to the next command only; the enabled
// state tells whether the player has a usable file, the tag is the owner's
// stop flag.
//
// Files are read by libavformat/libavcodec (AVI, WAVE and whatever else they
// read; only local files, never a network protocol). The clock of playing is
// the monotonic clock, so a clip ends on time whether or not a sound device
// is there; sound goes to the ALSA "default" device when it opens, else
// nowhere (a silent clock). The end of play is noticed on a timer, so the end
// notice arrives while the host processes its messages.
//
// QVN_MEDIA_LOG=<file> appends every command and every end of play as one
// JSON line: {"player", "command", "file", "device", "wait", "notify", "ok",
// "position", "sound"} (open, play, rewind, step, stop, close, end).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qvn/export.h"

class QWidget;

namespace qvn {

enum class MediaDeviceType { AviVideo, WaveAudio };

class QVN_EXPORT MediaPlayer {
 public:
  explicit MediaPlayer(std::string name);
  ~MediaPlayer();
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  const std::string& name() const;
  void setDeviceType(MediaDeviceType type);
  MediaDeviceType deviceType() const;
  // The file's CP932 path (backslashes or slashes).
  void setFileName(std::string pathSjis);
  const std::string& fileName() const;
  // The widget the clip is shown in (fitted inside it, centred); nullptr
  // shows nothing. The player's picture never takes the widget's mouse input.
  void setDisplay(QWidget* display);

  bool enabled() const;
  void setEnabled(bool enabled);
  int32_t tag() const;
  void setTag(int32_t tag);

  // Settings for the next command only: with waiting on, a play returns when
  // the clip has ended; with notifying on, the next play reports its end to
  // the end-of-play handler.
  void setWait(bool wait);
  void setNotify(bool notify);
  // Called (from the event loop) when a play with notifying on has ended.
  void setOnNotify(std::function<void()> handler);

  // Commands; false when they failed (open: the file is missing or is no
  // clip of the device type; the others: nothing open). Opening again closes
  // what was open.
  bool open();
  bool play();
  bool rewind();  // to the start; stops playing
  bool step();    // a tenth of the length forward (video only); stops playing
  bool stop();
  bool close();

  bool isOpen() const;
  bool isPlaying() const;
  int64_t lengthMs() const;
  int64_t positionMs() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

}  // namespace qvn
