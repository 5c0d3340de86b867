// The small picture of a layout page that every saved layout file stores
// for its base page and that the layout file dialog previews: the current
// page drawn whole, as printed, into 110 x 170 pixels.
#pragma once

#include <cstdint>

#include "engine_records.h"

constexpr int32_t kThumbnailWidth = 110, kThumbnailHeight = 170;

// The zoom (percent) that fits a paper (0.1 mm) into the thumbnail on a
// device of that resolution: the smaller of the two axes' fits, in integer
// steps. 0 for a paper or resolution of no size.
int32_t ThumbnailZoom(int32_t paperWidth, int32_t paperHeight, int32_t dpiX, int32_t dpiY);

// A new 110 x 170 24-bit DIB handle (the caller frees it) of the context's
// current page on white, without selection marks; 0 without a current page.
// The context's settings and pages are left as they were.
Handle32 RenderContextThumbnail(LayoutContext* context);
