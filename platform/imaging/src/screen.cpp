// Screen capture from the X server: the screen's pixels and its top-level
// frames, over a connection of our own to $DISPLAY, so that it works
// whichever platform Qt runs on and never disturbs Qt's own connection.
#include "screen.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qvn/imaging.h"

namespace qvn {

namespace {

struct XConnection {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;

  XConnection() {
    // Without DISPLAY there is no X server to ask (xcb would try ":0").
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    int number = 0;
    c = xcb_connect(display, &number);
    if (xcb_connection_has_error(c)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < number; ++i) xcb_screen_next(&it);
    if (it.rem) screen = it.data;
  }
  ~XConnection() {
    if (c) xcb_disconnect(c);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  bool ok() const { return screen != nullptr; }
};

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The bits per pixel the server uses for a depth in Z format; 0 unknown.
int BitsPerPixel(xcb_connection_t* c, uint8_t depth) {
  xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c));
  for (; it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return it.data->bits_per_pixel;
  return 0;
}

}  // namespace

bool ScreenCaptureAvailable() { return XConnection().ok(); }

ScreenRect ScreenBounds() {
  XConnection x;
  if (!x.ok()) return {};
  return {0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels};
}

ScreenRect ScreenWindowAt(int32_t px, int32_t py) {
  XConnection x;
  if (!x.ok()) return {};
  const ScreenRect whole{0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels};
  const xcb_window_t root = x.screen->root;
  // The mapped child of the root under the point: the window manager's frame
  // around a window, or the window itself where no manager frames it.
  Reply<xcb_translate_coordinates_reply_t> at(
      xcb_translate_coordinates_reply(
          x.c, xcb_translate_coordinates(x.c, root, root, static_cast<int16_t>(std::clamp(px, -32768, 32767)),
                                         static_cast<int16_t>(std::clamp(py, -32768, 32767))),
          nullptr),
      &std::free);
  if (!at || at->child == XCB_WINDOW_NONE) return whole;  // the desktop
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, at->child), nullptr),
                                    &std::free);
  if (!g) return whole;
  const int32_t border = g->border_width;
  return {g->x, g->y, g->width + 2 * border, g->height + 2 * border};
}

namespace img {

int16_t GrabScreen(int32_t left, int32_t top, int32_t width, int32_t height, Picture* out) {
  namespace E = imaging_error;
  if (width <= 0 || height <= 0) return E::InvalidArgument;
  XConnection x;
  if (!x.ok()) return E::Failure;
  const int32_t sw = x.screen->width_in_pixels, sh = x.screen->height_in_pixels;
  // The part of the rectangle on the screen (64-bit sums: any int32 comes).
  const int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
  const int64_t r = std::min<int64_t>(int64_t{left} + width, sw), b = std::min<int64_t>(int64_t{top} + height, sh);
  if (r <= l || b <= t) return E::InvalidArgument;
  const uint8_t depth = x.screen->root_depth;
  const int bpp = BitsPerPixel(x.c, depth);
  if ((depth != 24 && depth != 32) || bpp != 32) return E::Failure;
  const bool msbFirst = xcb_get_setup(x.c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;

  Picture p;
  if (int16_t rc = Allocate(&p, width, height, 24, true)) return rc;
  const int32_t cw = static_cast<int32_t>(r - l);
  // Taken in bands, so that no reply grows beyond a few megabytes.
  const int32_t band = std::max<int32_t>(1, (4 << 20) / (cw * 4));
  for (int64_t y0 = t; y0 < b; y0 += band) {
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(band, b - y0));
    Reply<xcb_get_image_reply_t> img(
        xcb_get_image_reply(x.c,
                            xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen->root, static_cast<int16_t>(l),
                                          static_cast<int16_t>(y0), static_cast<uint16_t>(cw),
                                          static_cast<uint16_t>(rows), ~0u),
                            nullptr),
        &std::free);
    if (!img) return E::Failure;
    const uint8_t* data = xcb_get_image_data(img.get());
    const size_t stride = static_cast<size_t>(cw) * 4;  // 32-bit pixels pad to 32 bits
    if (static_cast<size_t>(xcb_get_image_data_length(img.get())) < stride * rows) return E::Failure;
    for (int32_t j = 0; j < rows; ++j) {
      const uint8_t* src = data + stride * j;
      uint8_t* dst = p.row(static_cast<int32_t>(y0 - top) + j) + (l - left) * 3;
      for (int32_t i = 0; i < cw; ++i, src += 4, dst += 3) {
        // 0x00RRGGBB in the server's byte order; the DIB wants B, G, R.
        if (msbFirst) {
          dst[0] = src[3], dst[1] = src[2], dst[2] = src[1];
        } else {
          dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
        }
      }
    }
  }
  *out = std::move(p);
  return E::Ok;
}

}  // namespace img
}  // namespace qvn
