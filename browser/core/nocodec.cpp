// A build without the imaging control has no codec of its own.
#include "codec.h"

namespace lorvex {

std::unique_ptr<PictureCodec> MakeImagingCodec() { return nullptr; }

}  // namespace lorvex
