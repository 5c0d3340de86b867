// Small media files for the tests, written through libavformat: a video clip
// (MJPEG in AVI) and a WAVE sound.
#pragma once

#include <string>

namespace pavotest {

// A clip of `frames` frames at `fps` frames per second, width x height, each
// frame one colour of a fixed round (red, green, blue, yellow, ...) with a
// white bar that moves across; true when written.
bool WriteClip(const std::string& path, int frames = 10, int fps = 10, int width = 160, int height = 120);
// A mono 16-bit WAVE of a 440 Hz tone lasting `ms` milliseconds.
bool WriteWave(const std::string& path, int ms = 1000);

}  // namespace pavotest
