// A sample postcard layout in both writings, written when asked (for
// looking at the editor with a real file): QVN_LAYOUT_SAMPLES names the
// folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "layout_context.h"
#include "layout_file.h"
#include "qvn/text/text.h"
#include "sample_items.h"

namespace {

TextItem* SampleText(LayoutPage* page, const char* utf8, const char* face, int32_t size, int32_t flags,
                     int32_t x, int32_t y, int32_t w, int32_t h) {
  TextItem* t = MakeText(page, utf8);
  std::memset(t->faceName, 0, sizeof t->faceName);
  const std::string f = qvn::Sj(face);
  std::memcpy(t->faceName, f.data(), std::min(f.size(), sizeof t->faceName - 1));
  t->pointSize = size, t->textColor = 0x202020, t->flags = flags;
  Place(&t->header, x, y, w, h);
  return AppendItem(t, page);
}

TEST(LayoutSamples, WrittenWhenAsked) {
  const char* dir = std::getenv("QVN_LAYOUT_SAMPLES");
  if (!dir) GTEST_SKIP() << "QVN_LAYOUT_SAMPLES not set";
  LayoutContext* ctx = LayoutOpen(0, 1);
  // Page 1: a New Year card written top to bottom, right to left.
  LayoutPage* vertical = LayoutAddPage(ctx);
  ShapeItem* frame = AppendItem(MakeShape(vertical, false), vertical);
  Place(&frame->header, 40, 40, 920, 1400);
  frame->fillColor = 0xF0F8FF, frame->lineColor = 0x0000C0, frame->cornerStyle = 1;
  SampleText(vertical, "謹賀新年", "ＭＳ 明朝", 36, kTextVertical | kTextBold, 700, 120, 200, 900);
  SampleText(vertical, "旧年中は大変お世話になりました。\r\n本年もどうぞよろしくお願い申し上げます。\r\n令和九年　元旦",
             "ＭＳ 明朝", 14, kTextVertical, 250, 120, 400, 1000);
  AppendItem(MakePicture(vertical, 320, 240, 7), vertical);
  // Page 2: the same greeting written left to right.
  LayoutPage* horizontal = LayoutAddPage(ctx);
  SampleText(horizontal, "謹賀新年", "ＭＳ ゴシック", 32, kTextBold, 100, 100, 800, 200);
  SampleText(horizontal, "旧年中は大変お世話になりました。\r\n本年もどうぞよろしくお願い申し上げます。",
             "ＭＳ Ｐ明朝", 12, 0, 100, 400, 800, 300);
  AppendItem(MakeMetafile(horizontal), horizontal);
  const LayoutFileResult r = SaveLayoutFile(ctx, std::string(dir) + "/年賀状.lay");
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  LayoutClose(ctx, 0);
}

}  // namespace
