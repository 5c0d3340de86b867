// JPEG helpers of the test fixtures (the fake plug-in and the stand-in
// codec), over TurboJPEG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#ifndef LXTEST_NO_CODEC
#include "codec.h"
#endif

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

#ifndef LXTEST_NO_CODEC
// A stand-in for the imaging control in tests: decodes JPEG and BMP, saves
// 24-bit DIBs as JPEG.
std::unique_ptr<lorvex::PictureCodec> MakeTurboCodec();

// The imaging control's codec when the build has one, else the stand-in.
std::unique_ptr<lorvex::PictureCodec> MakeTestCodec();
#endif

}  // namespace lxtest
