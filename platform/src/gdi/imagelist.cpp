// Image lists: images kept as ARGB32 pictures whose alpha is the mask
// (0 masked, 255 drawn), composed with what the context shows and put back
// as a 32-bit DIB, so that mapping and clipping are the context's own.
#include "qvn/gdi/imagelist.h"

#include <QImage>
#include <array>
#include <cstring>
#include <vector>

#include "gdi/gdi_internal.h"
#include "qvn/gdi/dc.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/handles.h"

namespace qvn {

namespace {

// Keeps lists of equal-sized pictures behind integer handles and paints them into device contexts.
// Both ways of adding share one cutter, which slices a wide bitmap into cells and asks a predicate
// which pixels to leave out, so masking is settled when an image is added, not when it is drawn.
// Drawing copies the target's pixels, lays the image and then an optional overlay image over them
// in memory, and writes the block back. Calls on an existing list look it up by handle first and
// return a failure value or zero when it is unknown.
struct ImageList {
  int32_t cx = 0, cy = 0;
  bool masked = false;
  COLORREF background = CLR_NONE;
  std::vector<QImage> images;     // ARGB32, cx x cy
  std::array<int32_t, 16> overlays{};  // overlay number -> image + 1
};

// Image lists share the kind of the layer's other small objects.
HandleTable<ImageList>& Lists() {
  // Allocated once and never deleted, so the table still exists while static destructors run at
  // exit.
  static auto* t = new HandleTable<ImageList>(HandleKind::Other);
  return *t;
}

// COLORREF holds red in the low byte, QRgb holds blue there: 0x00FF8000 (blue 255, green 128)
// becomes 0xFF0080FF. The top byte is dropped and alpha comes out as 255.
QRgb Rgb(COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The returned pointer shares ownership, so the picture stays alive for the caller. Null covers a
// bad handle, another object type and an empty bitmap.
std::shared_ptr<QImage> BitmapImage(uint32_t bitmap) {
  std::shared_ptr<GdiObject> o = GdiGet(bitmap);
  if (!o || o->type != GdiType::Bitmap || !o->bitmap || o->bitmap->isNull()) return nullptr;
  return o->bitmap;
}

// Cuts a bitmap into images; `masked(x, y, pixel)` tells the left-out pixels.
template <class Masked>
int32_t AddImages(uint32_t himl, uint32_t bitmap, Masked masked) {
  ImageList* list = Lists().Get(himl);
  std::shared_ptr<QImage> source = BitmapImage(bitmap);
  // A bitmap narrower than one cell holds no image, so the call fails before the list is touched.
  if (!list || !source || source->height() < 1 || source->width() < list->cx) return -1;
  const QImage rgb = source->convertToFormat(QImage::Format_RGB32);
  const int32_t first = static_cast<int32_t>(list->images.size());
  // Only whole cells are taken: with cx 16 and a bitmap 40 wide, cells start at 0 and 16, and the
  // last 8 columns are dropped.
  for (int32_t left = 0; left + list->cx <= rgb.width(); left += list->cx) {
    QImage image(list->cx, list->cy, QImage::Format_ARGB32);
    image.fill(0);
    // Rows beyond cy are ignored; when the bitmap is shorter, the missing rows keep the zero fill
    // and count as masked, even in a list without a mask.
    for (int32_t y = 0; y < list->cy && y < rgb.height(); ++y) {
      const auto* s = reinterpret_cast<const QRgb*>(rgb.constScanLine(y)) + left;
      auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int32_t x = 0; x < list->cx; ++x)
        d[x] = list->masked && masked(left + x, y, s[x]) ? 0 : (s[x] | 0xFF000000u);
    }
    list->images.push_back(std::move(image));
  }
  // The index of the first new image; the others of the same bitmap follow it in order from left
  // to right.
  return first;
}

// Mixes each channel in whole numbers, rounding down: 200 with 100 at 25 percent gives (200 * 75 +
// 100 * 25) / 100 = 175.
QRgb Blend(QRgb a, QRgb b, int percentOfB) {
  auto mix = [&](int x, int y) { return (x * (100 - percentOfB) + y * percentOfB) / 100; };
  return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

// Lays an image over the pixels `under` (the context's, RGB32).
void Compose(QImage& under, const QImage& image, QRgb* background, QRgb* blendWith, int blendPercent) {
  // Both sizes limit the loops, so a smaller `under` receives the top left part of the image.
  for (int32_t y = 0; y < under.height() && y < image.height(); ++y) {
    auto* d = reinterpret_cast<QRgb*>(under.scanLine(y));
    const auto* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int32_t x = 0; x < under.width() && x < image.width(); ++x) {
      if (qAlpha(s[x]) == 0) {
        // With no background the pixel already in `under` stays, which is what makes masked parts
        // transparent.
        if (background) d[x] = *background;
        continue;
      }
      d[x] = blendWith ? Blend(s[x], *blendWith, blendPercent) : (s[x] | 0xFF000000u);
    }
  }
}

bool PutPixels(uint32_t hdc, int32_t x, int32_t y, const QImage& pixels) {
  const QImage rgb = pixels.convertToFormat(QImage::Format_RGB32);
  // A packed DIB: header, then the rows. At four bytes a pixel the rows need no padding to reach
  // the DIB's 32-bit alignment.
  std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + size_t(rgb.width()) * rgb.height() * 4);
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = rgb.width();
  bih.biHeight = -rgb.height();  // top-down, as the image's rows
  bih.biPlanes = 1;
  bih.biBitCount = 32;
  std::memcpy(dib.data(), &bih, sizeof bih);
  for (int32_t row = 0; row < rgb.height(); ++row)
    std::memcpy(dib.data() + sizeof bih + size_t(row) * rgb.width() * 4, rgb.constScanLine(row),
                size_t(rgb.width()) * 4);
  return SetDIBitsToDevice(hdc, x, y, rgb.width(), rgb.height(), 0, 0, 0, rgb.height(), dib.data(), dib.size(),
                           DIB_RGB_COLORS) != 0;
}

}  // namespace

uint32_t ImageList_Create(int32_t cx, int32_t cy, uint32_t flags, int32_t, int32_t) {
  // Every cell has an area, which the cutting loop relies on: it steps by cx and would never end
  // at zero.
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return 0;
  auto list = std::make_unique<ImageList>();
  list->cx = cx;
  list->cy = cy;
  // ILC_MASK is the only flag read. Without it the predicates of both add functions are ignored
  // and pixels from the bitmap are stored opaque.
  list->masked = (flags & ILC_MASK) != 0;
  return Lists().Add(std::move(list));
}

int32_t ImageList_Destroy(uint32_t himl) { return Lists().Remove(himl) ? 1 : 0; }

int32_t ImageList_GetImageCount(uint32_t himl) {
  const ImageList* list = Lists().Get(himl);
  return list ? static_cast<int32_t>(list->images.size()) : 0;
}

int32_t ImageList_GetIconSize(uint32_t himl, int32_t* cx, int32_t* cy) {
  const ImageList* list = Lists().Get(himl);
  if (!list || !cx || !cy) return 0;
  *cx = list->cx;
  *cy = list->cy;
  return 1;
}

int32_t ImageList_Add(uint32_t himl, uint32_t bitmap, uint32_t mask) {
  std::shared_ptr<QImage> maskImage = mask ? BitmapImage(mask) : nullptr;
  // A mask handle that names no usable bitmap fails the call instead of adding unmasked images.
  if (mask && !maskImage) return -1;
  QImage m = maskImage ? maskImage->convertToFormat(QImage::Format_RGB32) : QImage();
  // White in the mask leaves a pixel out. The mask is read at the coordinates of the whole strip,
  // not of the cell, and pixels beyond its edges count as drawn.
  return AddImages(himl, bitmap, [&](int32_t x, int32_t y, QRgb) {
    return !m.isNull() && x < m.width() && y < m.height() && (m.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  });
}

int32_t ImageList_AddMasked(uint32_t himl, uint32_t bitmap, COLORREF maskColor) {
  // Alpha is cut from both sides of the comparison, so only the 24 colour bits decide.
  const QRgb key = Rgb(maskColor) & 0xFFFFFF;
  return AddImages(himl, bitmap, [&](int32_t, int32_t, QRgb p) { return (p & 0xFFFFFF) == key; });
}

int32_t ImageList_Remove(uint32_t himl, int32_t index) {
  ImageList* list = Lists().Get(himl);
  if (!list) return 0;
  if (index == -1) {
    list->images.clear();
    list->overlays.fill(0);
    return 1;
  }
  if (index < 0 || index >= static_cast<int32_t>(list->images.size())) return 0;
  list->images.erase(list->images.begin() + index);
  // Overlay entries follow their images. After removing index 2, an entry of 3 (that image)
  // becomes 0, 5 becomes 4, and 1 stays.
  for (int32_t& o : list->overlays) o = o == index + 1 ? 0 : (o > index + 1 ? o - 1 : o);
  return 1;
}

int32_t ImageList_SetOverlayImage(uint32_t himl, int32_t image, int32_t overlay) {
  ImageList* list = Lists().Get(himl);
  if (!list || overlay < 1 || overlay > 15 || image < 0 || image >= static_cast<int32_t>(list->images.size()))
    return 0;
  // Stored one higher so that 0 can mean no overlay; slot 0 is never set.
  list->overlays[overlay] = image + 1;
  return 1;
}

COLORREF ImageList_SetBkColor(uint32_t himl, COLORREF color) {
  ImageList* list = Lists().Get(himl);
  if (!list) return CLR_NONE;
  const COLORREF old = list->background;
  // Takes effect at the next draw that uses the default background; stored images are unchanged.
  list->background = color;
  return old;
}

COLORREF ImageList_GetBkColor(uint32_t himl) {
  const ImageList* list = Lists().Get(himl);
  return list ? list->background : CLR_NONE;
}

int32_t ImageList_Draw(uint32_t himl, int32_t index, uint32_t hdc, int32_t x, int32_t y, uint32_t style) {
  return ImageList_DrawEx(himl, index, hdc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

int32_t ImageList_DrawEx(uint32_t himl, int32_t index, uint32_t hdc, int32_t x, int32_t y, int32_t dx, int32_t dy,
                         COLORREF background, COLORREF foreground, uint32_t style) {
  const ImageList* list = Lists().Get(himl);
  if (!list || index < 0 || index >= static_cast<int32_t>(list->images.size()) || !DcFromHandle(hdc)) return 0;
  // A size can only cut the image, not stretch it: with cx 16, dx 10 draws ten columns, while 40
  // or 0 draws all 16.
  const int32_t w = dx > 0 ? std::min(dx, list->cx) : list->cx;
  const int32_t h = dy > 0 ? std::min(dy, list->cy) : list->cy;
  // What the context shows there (white where it keeps no pixels: printers).
  QImage under = ReadDcPixels(hdc, x, y, w, h);
  if (under.isNull()) {
    under = QImage(w, h, QImage::Format_RGB32);
    under.fill(Qt::white);
  }
  if (style & ILD_MASK) {
    // The mask alone: black where the image draws, white where it does not.
    const QImage& image = list->images[index];
    // This branch returns early, so background, blending and overlay play no part in a mask
    // drawing.
    for (int32_t yy = 0; yy < h; ++yy)
      for (int32_t xx = 0; xx < w; ++xx)
        under.setPixel(xx, yy, qAlpha(image.pixel(xx, yy)) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return PutPixels(hdc, x, y, under) ? 1 : 0;
  }
  const COLORREF bk = background == CLR_DEFAULT ? list->background : background;
  QRgb bkRgb = Rgb(bk);
  // ILD_TRANSPARENT wins over any background colour; otherwise CLR_NONE is what keeps the masked
  // pixels unfilled.
  const bool fillMasked = !(style & ILD_TRANSPARENT) && bk != CLR_NONE;
  QRgb fgRgb = Rgb(foreground == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : foreground);
  const int blend = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
  // ILD_BLEND50 wins if both blend flags are set, and a CLR_NONE foreground turns blending off.
  const bool blending = blend > 0 && foreground != CLR_NONE;
  Compose(under, list->images[index], fillMasked ? &bkRgb : nullptr, blending ? &fgRgb : nullptr, blend);
  // The overlay number sits in bits 8 to 11, so 0x0300 selects overlay 3 and the result stays
  // within the 16 slots.
  const uint32_t overlay = (style & ILD_OVERLAYMASK) >> 8;
  if (overlay && list->overlays[overlay] > 0)
    Compose(under, list->images[list->overlays[overlay] - 1], nullptr, nullptr, 0);
  return PutPixels(hdc, x, y, under) ? 1 : 0;
}

}  // namespace qvn
