// JPEG helpers of the test fixtures (the fake plug-in, which stands for a
// plug-in outside this system, and the benchmark), over TurboJPEG.
#pragma once

#include <cstdint>
#include <string>


namespace lxtest {

// Room a thumbnail of MakeJpegThumbnail needs at most.
constexpr uint32_t kJpegThumbnailBound = 64 * 1024;

// A JPEG no larger than maxSide on either side made from a JPEG picture
// (decoded at the smallest 1/8 scale that still reaches maxSide); empty when
// the picture does not decode.
std::string MakeJpegThumbnail(const std::string& jpeg, int maxSide);

// A JPEG of width x height with smooth gradients and some texture, like a
// photograph; quality 90.
std::string MakePhotoLikeJpeg(int width, int height, unsigned seed);


}  // namespace lxtest
