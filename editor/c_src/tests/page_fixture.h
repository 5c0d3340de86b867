// A layout context with its first page drawn into an offscreen display
// image: the fixture of the item and page-painting tests.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "engine_memory.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_list.h"
#include "layout_context.h"
#include "layout_paint.h"
#include "matrix.h"
#include "picture_cache.h"
#include "qvn/gdi/gdi.h"
#include "engine_dib.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/msgbox.h"
#include "wmfbuild.h"

class PageFixture : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
    globalsBefore_ = qvn::GlobalLiveCount();
    ctx_ = LayoutOpen(0, 1);
    ASSERT_NE(ctx_, nullptr);
    page_ = LayoutCurrentPage(ctx_);
    SetCanvas(400, 600);
  }
  void TearDown() override {
    if (dc_) qvn::DeleteDC(dc_);
    PictureCacheClear();
    EXPECT_EQ(LayoutClose(ctx_, 1), 0);
    EXPECT_EQ(EngineLiveCount(), 0u);
    EXPECT_EQ(qvn::GlobalLiveCount(), globalsBefore_);
    qvn::SetMessageBoxHook(previous_);
  }
  void SetCanvas(int w, int h) {
    if (dc_) qvn::DeleteDC(dc_);
    img_ = QImage(w, h, QImage::Format_RGB32);
    img_.fill(0xFF00FF00u);  // green: anything the paint leaves untouched
    dc_ = qvn::CreateImageDC(&img_, 96, 96, qvn::DT_RASDISPLAY);
  }
  // The page painted into the whole canvas.
  void Paint() {
    const Rect32 r{0, 0, img_.width(), img_.height()};
    qvn::SetWindowOrgEx(dc_, ctx_->scrollX, ctx_->scrollY, nullptr);
    LayoutPaint(0, dc_, ctx_, &r);
    qvn::DcFromHandle(dc_)->endPainting();
  }
  ColorRef At(int x, int y) {
    qvn::DcFromHandle(dc_)->endPainting();
    const QRgb p = img_.pixel(x, y);
    return qvn::RGB(qRed(p), qGreen(p), qBlue(p));
  }
  // Adds an item to the page's list (on top).
  template <class T>
  T* Add(T* item, LayoutPage* page = nullptr) {
    LayoutPage* p = page ? page : page_;
    p->items = ListToId(ListAppend(ListFromId(p->items), reinterpret_cast<ItemHeader*>(item)));
    return item;
  }
  // A page transform of plain pixels: page unit = device pixel.
  void IdentityTransform() {
    page_->header.matrix = MatIdentity();
    page_->header.inverse = MatIdentity();
  }
  // Saves the canvas under the build folder for a person to look at.
  void SavePng(const std::string& name) {
    const char* bin = std::getenv("QVN_TEST_BIN_DIR");
    const std::string dir = bin ? std::string(bin) + "/../painted-pages" : std::string("painted-pages");
    std::system(("mkdir -p '" + dir + "'").c_str());
    img_.save(QString::fromStdString(dir + "/" + name + ".png"));
  }
  LayoutContext* ctx_ = nullptr;
  LayoutPage* page_ = nullptr;
  QImage img_;
  uint32_t dc_ = 0;
  size_t globalsBefore_ = 0;
  qvn::MessageBoxHook previous_;
};

// A 24-bit bottom-up DIB whose pixel (x, y) counted from the top is
// colour(x, y) (0x00BBGGRR).
template <class F>
uint32_t MakeDib(int w, int h, F colour) {
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  qvn::GlobalLockGuard lock(dib);
  const uint32_t stride = qvn::DibStride(w, 24);
  unsigned char* bits = lock.data() + 40;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      unsigned char* p = bits + size_t(h - 1 - y) * stride + size_t(x) * 3;
      p[0] = (c >> 16) & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
    }
  return dib;
}

// A metafile of a window 100 x 50 whose left half is red and right half
// blue, with a placeable header of 1440 units per inch over 1440 x 720.
inline std::vector<uint8_t> HalvesMetafile() {
  const std::vector<uint8_t> bits = qvn::test::WmfBuilder(4)
                                        .Record(0x020B, {0, 0})                // SETWINDOWORG
                                        .Record(0x020C, {50, 100})             // SETWINDOWEXT 100 x 50
                                        .Record(0x02FA, {0, 0, 0, 0x00FF, 0})  // CREATEPENINDIRECT red
                                        .Record(0x012D, {0})                   // SELECTOBJECT
                                        .Record(0x02FC, {0, 0x00FF, 0, 0})     // CREATEBRUSHINDIRECT red
                                        .Record(0x012D, {1})
                                        .Record(0x041B, {50, 50, 0, 0})        // RECTANGLE 0, 0, 50, 50
                                        .Record(0x02FA, {0, 0, 0, 0, 0x00FF})  // CREATEPENINDIRECT blue
                                        .Record(0x012D, {2})
                                        .Record(0x02FC, {0, 0, 0x00FF, 0})     // CREATEBRUSHINDIRECT blue
                                        .Record(0x012D, {3})
                                        .Record(0x041B, {50, 100, 0, 50})      // RECTANGLE 50, 0, 100, 50
                                        .Bits();
  uint16_t ph[11] = {0xCDD7, 0x9AC6, 0, 0, 0, 1440, 720, 1440, 0, 0, 0};
  for (int i = 0; i < 10; ++i) ph[10] ^= ph[i];
  std::vector<uint8_t> out(22 + bits.size());
  std::memcpy(out.data(), ph, 22);
  std::memcpy(out.data() + 22, bits.data(), bits.size());
  return out;
}
