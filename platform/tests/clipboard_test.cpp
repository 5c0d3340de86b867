// The clipboard keyed by format numbers (in-process; the offscreen clipboard).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"
#include "qvn/ui/names.h"

namespace {

using namespace qvn;

// Gives the tests a packed 24-bit DIB as plain bytes. The global memory block is only a stopover:
// its bytes are copied while it is locked, and the string owns the copy once the handle is freed.
std::string SmallDib() {
  const uint32_t h = CreateDib(3, 2, 24);
  std::string out(static_cast<const char*>(GlobalLock(h)), GlobalSize(h));
  GlobalUnlock(h);
  GlobalFree(h);
  out[out.size() - 1] = '\x7f';  // one coloured byte in the top row
  return out;
}

class ClipboardTest : public ::testing::Test {
 protected:
  // Qt's clipboard needs an application object. Contents outlive a test, so each test first places
  // its own.
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
};

// One DIB handed over is offered in two picture types, yet reads back byte for byte. It also
// counts as a bitmap, though only kCfDib was set.
TEST_F(ClipboardTest, DibGoesOutAsBmpAndPngAndComesBackUnchanged) {
  const std::string dib = SmallDib();
  ASSERT_TRUE(ClipboardSetFormats({{kCfDib, dib}}));
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasFormat("image/bmp"));
  ASSERT_TRUE(data->hasFormat("image/png"));
  EXPECT_EQ(QImage::fromData(data->data("image/png"), "PNG").size(), QSize(3, 2));
  EXPECT_EQ(ClipboardGetFormat(kCfDib), dib);
  EXPECT_TRUE(ClipboardHasFormat(kCfBitmap));
  EXPECT_FALSE(ClipboardHasFormat(kCfEnhMetafile));
}

// The picture is put straight on Qt's clipboard, bypassing ClipboardSetFormats, so the DIB read
// here has to be converted from an image.
TEST_F(ClipboardTest, PicturesOfOtherProgramsReadAsDib) {
  QImage image(4, 5, QImage::Format_RGB32);
  image.fill(qRgb(10, 20, 30));
  QGuiApplication::clipboard()->setImage(image);
  const auto dib = ClipboardGetFormat(kCfDib);
  ASSERT_TRUE(dib.has_value());
  const auto layout = ParseDib(dib->data(), dib->size());
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->width, 4);
  EXPECT_EQ(layout->height, 5);
  // DIB pixels are stored blue, green, red, so qRgb(10, 20, 30) starts with 30. The uniform fill
  // makes row order irrelevant.
  EXPECT_EQ(static_cast<uint8_t>((*dib)[layout->bitsOffset]), 30);  // blue first
}

TEST_F(ClipboardTest, MetafilesAndRegisteredFormatsKeepTheirBytes) {
  const uint32_t own = RegisterClipboardFormatName(Sj("ﾃｯｻﾘｰ32"));
  // The explicit length keeps the embedded zero byte: three escaped bytes, a space and seven
  // letters make 11. Without it the string would end after the first byte.
  const std::string privateBytes("\x01\x00\xff private", 11);
  ASSERT_TRUE(ClipboardSetFormats({{kCfEnhMetafile, "EMF bytes"}, {kCfMetafilePict, "WMF"}, {own, privateBytes}}));
  EXPECT_EQ(ClipboardGetFormat(kCfEnhMetafile), "EMF bytes");
  EXPECT_EQ(ClipboardGetFormat(kCfMetafilePict), "WMF");
  EXPECT_EQ(ClipboardGetFormat(own), privateBytes);
  EXPECT_FALSE(ClipboardGetFormat(kCfDib).has_value());
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(data->hasFormat("image/emf"));
  EXPECT_TRUE(data->hasFormat("image/wmf"));
  // The name travels as percent-encoded Shift-JIS bytes, with digits left plain: the ending %B032
  // is byte B0 followed by "32".
  EXPECT_TRUE(data->hasFormat("application/x-qvn-cf;name=%C3%AF%BB%D8%B032"));
  const std::vector<uint32_t> formats = ClipboardFormats();
  // Order counts in this comparison: formats are listed in the order they were handed over.
  EXPECT_EQ(formats, (std::vector<uint32_t>{kCfEnhMetafile, kCfMetafilePict, own}));
}

// A refused set must fail before it touches the clipboard, whether the data is malformed or the
// format number has no carrier.
TEST_F(ClipboardTest, RefusesWhatItCannotCarryAndKeepsTheOldContents) {
  ASSERT_TRUE(ClipboardSetFormats({{kCfEnhMetafile, "old"}}));
  EXPECT_FALSE(ClipboardSetFormats({{kCfDib, "not a dib"}}));
  EXPECT_FALSE(ClipboardSetFormats({{0xBFFFu, "no carrier"}}));
  EXPECT_EQ(ClipboardGetFormat(kCfEnhMetafile), "old");
  ASSERT_TRUE(ClipboardClear());
  EXPECT_TRUE(ClipboardFormats().empty());
}

// A session runs open, empty, set, close. Data is held back until the close, and the emptying
// decides whether that close replaces the old contents.
TEST_F(ClipboardTest, ASessionPlacesItsFormatsAtOnceWhenItCloses) {
  ASSERT_TRUE(ClipboardSetFormats({{kCfEnhMetafile, "old"}}));
  ASSERT_TRUE(ClipboardOpen());
  EXPECT_TRUE(ClipboardIsOpen());
  EXPECT_FALSE(ClipboardOpen());  // one session at a time
  EXPECT_FALSE(ClipboardSetData(kCfMetafilePict, "WMF"));  // not emptied yet
  ASSERT_TRUE(ClipboardEmpty());
  EXPECT_TRUE(ClipboardSetData(kCfEnhMetafile, "first"));
  EXPECT_TRUE(ClipboardSetData(kCfDib, SmallDib()));
  EXPECT_TRUE(ClipboardSetData(kCfEnhMetafile, "EMF"));  // replaces
  EXPECT_FALSE(ClipboardSetData(0xBFFFu, "no carrier"));
  EXPECT_EQ(ClipboardGetFormat(kCfEnhMetafile), "old");  // nothing shows before the close
  ASSERT_TRUE(ClipboardClose());
  EXPECT_FALSE(ClipboardIsOpen());
  EXPECT_EQ(ClipboardGetFormat(kCfEnhMetafile), "EMF");
  EXPECT_EQ(ClipboardGetFormat(kCfDib), SmallDib());
  // Closing fails when no session is open.
  EXPECT_FALSE(ClipboardClose());

  // Emptied and closed with nothing handed over: the clipboard is empty.
  ASSERT_TRUE(ClipboardOpen());
  ASSERT_TRUE(ClipboardEmpty());
  ASSERT_TRUE(ClipboardClose());
  EXPECT_FALSE(ClipboardHasFormat(kCfEnhMetafile));

  // Opened and closed without emptying: nothing changes.
  ASSERT_TRUE(ClipboardSetFormats({{kCfMetafilePict, "keep"}}));
  ASSERT_TRUE(ClipboardOpen());
  ASSERT_TRUE(ClipboardClose());
  EXPECT_EQ(ClipboardGetFormat(kCfMetafilePict), "keep");
}

}  // namespace
