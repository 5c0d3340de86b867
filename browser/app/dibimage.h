// A DIB handle as a Qt image, for the views that show pictures.
#pragma once

#include <QImage>
#include <cstdint>

namespace lorvex {

// A null image for a handle that is not a valid DIB.
QImage DibHandleToImage(uint32_t hdib);

}  // namespace lorvex
