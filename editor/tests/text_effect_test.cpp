// Effect text in the editor: files of versions 2.00 and 3.00 holding effect
// text printed by "TSLY4 /p" and probed by pixels, and the text-effect
// command run from the frame's menu with the dialog driven by a script.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <fstream>

#include "archive_stream.h"
#include "edit_clipboard.h"
#include "edit_undo.h"
#include "effect_render.h"
#include "layout_archive.h"
#include "layout_context.h"
#include "layout_file.h"
#include "frame_fixture.h"
#include "main_frame.h"
#include "pdfcheck.h"
#include "print_run.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "qvn/imaging.h"
#include "sample_items.h"
#include "testenv.h"
#include "text_effect_cmd.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

// A black square ("■") filling its item.
EffectTextItem* Square(LayoutPage* page, int32_t x, int32_t y, int32_t w, int32_t h) {
  EffectTextItem* e = EffectTextItemCreate(page, 0, 0);
  const std::string sq = qvn::Utf8ToSjisLossy("■");
  std::memcpy(e->effect.text, sq.data(), sq.size());
  qvn::CopyToField(e->effect.faceName, sizeof e->effect.faceName, qvn::Sj("ＭＳ ゴシック"));
  Place(&e->header, x, y, w, h);
  return e;
}

// A red square with a shadow of the colour 10 % to the right and down.
EffectTextItem* ShadowedSquare(LayoutPage* page, int32_t x, int32_t y, int32_t side, ColorRef shadow, bool blur) {
  EffectTextItem* e = Square(page, x, y, side, side);
  e->effect.fillStartColor = 0x0000FF;
  e->effect.shadowStyle = 1;
  e->effect.shadowOffsetX = e->effect.shadowOffsetY = 10;
  e->effect.shadowTransformX = e->effect.shadowTransformY = 0;
  e->effect.shadowStartColor = shadow;
  e->effect.blurredShadow = blur ? 1 : 0;
  return e;
}

// A gradient square from red to blue, beside it a red square with a blurred
// black shadow, below them a red square with a green shadow.
std::vector<EffectTextItem*> EffectItems(LayoutPage* page) {
  EffectTextItem* gradient = Square(page, 50, 50, 450, 450);
  gradient->effect.fillKind = 1;
  gradient->effect.fillStartColor = 0x0000FF, gradient->effect.fillEndColor = 0xFF0000;
  EffectTextItem* shadow = ShadowedSquare(page, 50, 600, 800, 0x00FF00, false);
  EffectTextItem* blurred = ShadowedSquare(page, 550, 50, 400, 0x000000, true);
  return {gradient, shadow, blurred};
}

std::string VersionThreeFile() {
  LayoutContext* ctx = LayoutOpen(0, 1);
  LayoutPage* page = LayoutCurrentPage(ctx);
  for (EffectTextItem* e : EffectItems(page)) AppendItem(e, page);
  const std::string path = qvn::test::MakeTempDir("lay") + "/effect3.lay";
  const LayoutFileResult r = SaveLayoutFile(ctx, path);
  LayoutClose(ctx, 0);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  return path;
}

// The plain stream of a version 2.00 file: one postcard page whose effect
// texts are stored without their last pointer.
std::string VersionTwoFile() {
  LayoutContext* ctx = LayoutOpen(0, 1);
  ArchiveWriter out;
  out.Write(kSignatureV2.data(), kSignatureV2.size());
  LayoutContext image{};
  image.zoom = 100, image.pageCount = 1;
  out.Write(&image, sizeof image);
  LayoutPage page{};
  std::strncpy(page.name, "v2", sizeof page.name - 1);
  page.paperWidth = 1000, page.paperHeight = 1480;
  out.Write(&page, sizeof page);
  for (EffectTextItem* e : EffectItems(LayoutCurrentPage(ctx))) {
    out.Write(e, kEffectTextItemSizeV2);
    ItemDelete(ctx, &e->header);
  }
  out.WriteInt32(kItemListEnd);
  out.WriteInt32(0);  // no client items
  LayoutClose(ctx, 0);
  const std::string path = qvn::test::MakeTempDir("lay") + "/effect2.lay";
  qvn::test::WriteFile(path, out.take());
  return path;
}

struct Extent {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  void Add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
  }
};

bool Near(const QColor& c, int r, int g, int b) {
  return std::abs(c.red() - r) < 48 && std::abs(c.green() - g) < 48 && std::abs(c.blue() - b) < 48;
}

class TextEffectPrint : public testing::TestWithParam<int> {};

TEST_P(TextEffectPrint, EffectTextOfTheFilePrintsWithItsGradientAndShadow) {
  const std::string path = GetParam() == 2 ? VersionTwoFile() : VersionThreeFile();
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/out.pdf";
  const std::string log = qvn::test::UseBoxLog();
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {"/p", path}, &error);
  ASSERT_NE(pid, 0) << error;
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 120000);
  unsetenv("QVN_PRINT_TO");
  unsetenv("QVN_MSGBOX_LOG");
  ASSERT_EQ(w.state, qvn::ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_EQ(qvn::test::ReadFile(log), "");  // nothing refused
  const QImage page = qvn::test::RenderPdfPage(pdf, 1);
  ASSERT_FALSE(page.isNull());
  std::system(("mkdir -p '" + qvn::test::BinDir() + "/../painted-pages'").c_str());
  page.save(QString::fromStdString(qvn::test::BinDir() + "/../painted-pages/effect_print_v" +
                                   std::to_string(GetParam()) + ".png"));
  const auto px = [](double mm) { return int(mm * 72 / 25.4 + 0.5); };
  // The gradient square: red at its left side, blue at its right.
  const int y1 = px(27.5);
  Extent g;
  for (int x = 0; x < px(52); ++x)
    if (page.pixelColor(x, y1) != QColor(Qt::white)) g.Add(x, y1);
  ASSERT_GT(g.right - g.left, px(30)) << g.left << " " << g.right;
  EXPECT_TRUE(Near(page.pixelColor(g.left + 2, y1), 255, 0, 0)) << page.pixelColor(g.left + 2, y1).name().toStdString();
  EXPECT_TRUE(Near(page.pixelColor(g.right - 2, y1), 0, 0, 255)) << page.pixelColor(g.right - 2, y1).name().toStdString();
  // The shadowed square: the green shadow reaches a tenth further right and down.
  Extent red, green;
  for (int y = px(60); y < px(140); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c == QColor(255, 0, 0)) red.Add(x, y);
      if (c == QColor(0, 255, 0)) green.Add(x, y);
    }
  ASSERT_GT(red.right, 0);
  ASSERT_GT(green.right, 0);
  const int size = red.right - red.left;
  EXPECT_NEAR(green.right - red.right, size / 10, size / 20 + 2);
  EXPECT_NEAR(green.bottom - red.bottom, size / 10, size / 20 + 2);
  EXPECT_NEAR(green.left - red.left, size / 10, size / 20 + 2);
  // The blurred shadow fades from black into the white page: many shades
  // of grey beside and below the red square, none inside the square.
  int greys = 0;
  Extent redSquare;
  for (int y = px(5); y < px(50); ++y)
    for (int x = px(55); x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c == QColor(255, 0, 0)) redSquare.Add(x, y);
      if (c.red() == c.green() && c.green() == c.blue() && c.red() > 20 && c.red() < 235) ++greys;
    }
  ASSERT_GT(redSquare.right, 0);
  EXPECT_GT(greys, 500) << greys;  // a sharp shadow gives only its edges
}

INSTANTIATE_TEST_SUITE_P(Versions, TextEffectPrint, testing::Values(2, 3));

TEST(TextEffectPrintMemory, TooLittleMemoryIsReportedOnceInTheMessageLog) {
  const std::string path = VersionThreeFile();
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/out.pdf";
  const std::string log = qvn::test::UseBoxLog();
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  setenv("QVN_FAKE_MEMAVAILABLE", "1000", 1);
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {"/p", path}, &error);
  unsetenv("QVN_FAKE_MEMAVAILABLE");
  unsetenv("QVN_PRINT_TO");
  unsetenv("QVN_MSGBOX_LOG");
  ASSERT_NE(pid, 0) << error;
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 120000);
  ASSERT_EQ(w.state, qvn::ProcessWait::State::Exited);
  const std::string boxes = qvn::test::ReadFile(log);
  const size_t first = boxes.find("メモリが足りません");
  ASSERT_NE(first, std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("メモリが足りません", first + 1), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("テキストのエフェクト"), std::string::npos);
}

// Long texts ------------------------------------------------------------------------------

// The texts that outgrow the outline's capacity, each on a page of its own.
constexpr struct {
  const char* character;
  int count;
} kLongTexts[] = {{"あ", 200}, {"あ", 500}, {"a", 500}};

// A red effect text of count characters in "ＭＳ 明朝", dragged out as
// 100,100 - 900,1400 (so vertical), without warp.
EffectTextItem* LongText(LayoutContext* ctx, LayoutPage* page, const char* character, int count) {
  EffectTextItem* e = EffectTextItemCreate(page, 0, 0);
  std::string text;
  for (int i = 0; i < count; ++i) text += character;
  qvn::CopyToField(e->effect.text, sizeof e->effect.text, qvn::Utf8ToSjisLossy(text));
  qvn::CopyToField(e->effect.faceName, sizeof e->effect.faceName, qvn::Sj("ＭＳ 明朝"));
  EffectTextItemSetRect(ctx, e, 100, 100, 900, 1400);
  e->effect.fillStartColor = 0x0000FF;
  AppendItem(e, page);
  return e;
}

bool Red(const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }

// Red pixels of the image inside and outside the rectangle (the edge
// pixels of a rectangle in points, rounded either way, count as inside).
std::pair<int, int> RedInAndOut(const QImage& image, const QRect& box) {
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Red(image.pixelColor(x, y))) ++(box.contains(x, y) ? inside : outside);
  return {inside, outside};
}

TEST(TextEffectLongText, TextsPastTheOutlineCapacityPrintInsideTheirBoxes) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  for (size_t i = 0; i < std::size(kLongTexts); ++i) {
    if (i > 0) {
      ASSERT_NE(LayoutAddPage(ctx), nullptr);
    }
    LongText(ctx, LayoutCurrentPage(ctx), kLongTexts[i].character, kLongTexts[i].count);
  }
  const std::string path = qvn::test::MakeTempDir("lay") + "/long.lay";
  ASSERT_EQ(SaveLayoutFile(ctx, path).status, LayoutFileStatus::Ok);
  LayoutClose(ctx, 0);
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/long.pdf";
  const std::string log = qvn::test::UseBoxLog();
  const PrintRun run = RunPrintToPdf(path, pdf);
  unsetenv("QVN_MSGBOX_LOG");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(qvn::test::ReadFile(log), "");  // drawn without a word
  ASSERT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), std::to_string(std::size(kLongTexts)));
  // The box in points: 10 to 90 mm across, 10 to 140 mm down.
  const auto pt = [](double mm) { return mm * 72 / 25.4; };
  const QRect box(QPoint(int(pt(10)) - 1, int(pt(10)) - 1), QPoint(int(pt(90)) + 1, int(pt(140)) + 1));
  for (size_t i = 0; i < std::size(kLongTexts); ++i) {
    const QImage page = qvn::test::RenderPdfPage(pdf, int(i) + 1);
    ASSERT_FALSE(page.isNull());
    const auto [inside, outside] = RedInAndOut(page, box);
    // One column of glyphs fitted with its aspect kept: a thin one.
    EXPECT_GT(inside, 20) << kLongTexts[i].count << " x " << kLongTexts[i].character;
    EXPECT_EQ(outside, 0) << kLongTexts[i].count << " x " << kLongTexts[i].character;
  }
}

class TextEffectLongTextView : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest&) {
      ++boxes_;
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    qvn::SetMessageBoxHook(previous_);
    FrameFixture::TearDown();
  }
  int boxes_ = 0;
  qvn::MessageBoxHook previous_;
};

TEST_F(TextEffectLongTextView, TextsPastTheOutlineCapacityShowInsideTheirBoxesAndSetTheFlag) {
  frame_->resize(800, 900);
  frame_->show();
  QApplication::processEvents();
  const uint32_t view = frame_->view()->hwnd();
  for (const auto& t : kLongTexts) {
    EffectTextItem* e = LongText(ctx_, page_, t.character, t.count);
    frame_->view()->Invalidate();
    qvn::UpdateWindow(view);
    EXPECT_EQ(GetEffectDrawError(), kEffectErrorCapacity) << t.count << " x " << t.character;
    const QImage* shown = qvn::WindowBackBuffer(view);
    ASSERT_NE(shown, nullptr);
    // The rectangle the item was drawn into, in the view's pixels.
    const TTextEffectRect r = e->effect.rect;
    const auto [inside, outside] = RedInAndOut(*shown, QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    EXPECT_GT(inside, 20) << t.count << " x " << t.character;
    EXPECT_EQ(outside, 0) << t.count << " x " << t.character;
    e->header.selected = 1;
    LayoutClearSelection(ctx_);
  }
  EXPECT_EQ(boxes_, 0);
}

// The command ----------------------------------------------------------------------------

class TextEffectCommand : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    LayoutPage* page = page_;
    text_ = TextItemCreate(page, 0, 0);
    TextItemSetRect(ctx_, text_, 100, 100, 900, 400);
    const std::string s = qvn::Utf8ToSjisLossy("謹賀新年");
    std::memcpy(text_->text, s.data(), s.size());
    qvn::CopyToField(text_->faceName, sizeof text_->faceName, qvn::Sj("ＭＳ 明朝"));
    text_->header.selected = 1;
    AppendItem(text_, page);
    before_ = Canonical(&text_->header);
    qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
  }
  void TearDown() override {
    qvn::SetMessageBoxHook({});
    unsetenv("QVN_DIALOG_SCRIPT");
    FrameFixture::TearDown();
  }
  void Script(const std::string& line) { qvn::test::UseDialogScript(line); }
  ItemHeader* OnlyItem() {
    const auto items = Items(LayoutCurrentPage(ctx_));
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? nullptr : items.front();
  }
  // The command as a menu or WM_COMMAND runs it: its update rule first.
  void Run() { EXPECT_TRUE(frame_->RunCommand(1137)); }
  TextItem* text_ = nullptr;
  std::string before_;
};

TEST_F(TextEffectCommand, OkTurnsTheTextItemIntoEffectText) {
  EXPECT_TRUE(TextEffectEnabled(ctx_));
  Script(R"({"dialog": "TFntEffectDlg1", "pages": {"0": {"ComboBox3": 2}, "2": {"EModify1": "50"}},)"
         R"( "press": ["SB51", "BBOk"]})");
  Run();
  ItemHeader* item = OnlyItem();
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->kind, kItemEffectText);
  const auto* e = reinterpret_cast<EffectTextItem*>(item);
  EXPECT_EQ(qvn::SjisToUtf8(e->effect.text), "謹賀新年");
  EXPECT_EQ(e->effect.fillKind, 2);
  EXPECT_EQ(e->effect.warpShape, 16);
  EXPECT_EQ(e->effect.warpAmount, 50);
  EXPECT_EQ(e->effect.shadowStartColor, 0x0000FFu);
  EXPECT_EQ(e->effect.callerFlag, 0);
  EXPECT_EQ(UndoCode(), 16);
  EXPECT_TRUE(frame_->document()->IsModified());
  // Undo gives the text item back.
  LayoutUndo(ctx_);
  ASSERT_NE(OnlyItem(), nullptr);
  EXPECT_EQ(Canonical(OnlyItem()), before_);
}

TEST_F(TextEffectCommand, CancelLeavesTheTextItemAsItWas) {
  for (const char* line : {R"({"dialog": "TFntEffectDlg1", "press": "BBCancel"})",
                           R"({"dialog": "TFntEffectDlg1", "pages": {"0": {"ComboBox3": 3}}, "press": ["BBApply", "BBCancel"]})"}) {
    Script(line);
    Run();
    ItemHeader* item = OnlyItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, kItemText) << line;
    EXPECT_EQ(Canonical(item), before_) << line;
  }
}

TEST_F(TextEffectCommand, AnEffectTextIsEditedInPlaceAndAnEmptyOneDeleted) {
  Script(R"({"dialog": "TFntEffectDlg1", "press": "BBOk"})");
  Run();
  ASSERT_EQ(OnlyItem()->kind, kItemEffectText);
  Script(R"({"dialog": "TFntEffectDlg1", "pages": {"1": {"CheckBox2": true}}, "press": ["SB2", "BBOk"]})");
  Run();
  ItemHeader* item = OnlyItem();
  ASSERT_EQ(item->kind, kItemEffectText);
  EXPECT_EQ(reinterpret_cast<EffectTextItem*>(item)->effect.blurredShadow, 1);
  EXPECT_EQ(reinterpret_cast<EffectTextItem*>(item)->effect.shadowStyle, 1);
  EXPECT_EQ(UndoCode(), 17);
  Script(R"({"dialog": "TFntEffectDlg1", "pages": {"0": {"Memo1": ""}}, "press": "BBOk"})");
  Run();
  EXPECT_TRUE(Items(LayoutCurrentPage(ctx_)).empty());
}

// Cancel with nothing applied leaves the document unmodified (the undo
// step stays); once 更新 applied something the document is modified.
TEST_F(TextEffectCommand, CancelWithNothingAppliedLeavesBothModifiedFlags) {
  const struct {
    bool effectFirst;
    const char* line;
    bool modified;
    int32_t undo;
  } cases[] = {
      {false, R"({"dialog": "TFntEffectDlg1", "press": "BBCancel"})", false, 16},
      {false, R"({"dialog": "TFntEffectDlg1", "pages": {"0": {"ComboBox3": 3}}, "press": ["BBApply", "BBCancel"]})", true, 16},
      {true, R"({"dialog": "TFntEffectDlg1", "press": "BBCancel"})", false, 17},  // last: the item stays effect text
  };
  for (const auto& c : cases) {
    if (c.effectFirst) {
      Script(R"({"dialog": "TFntEffectDlg1", "press": "BBOk"})");
      Run();
      ASSERT_EQ(OnlyItem()->kind, kItemEffectText);
    }
    LayoutSetModified(ctx_, 0);  // as after a save
    frame_->document()->SetModifiedFlag(false);
    Script(c.line);
    Run();
    EXPECT_EQ(frame_->document()->IsModified(), c.modified) << c.line << c.effectFirst;
    if (!c.modified) {
      EXPECT_EQ(ctx_->modified, 0) << c.line << c.effectFirst;
    }
    EXPECT_EQ(UndoCode(), c.undo) << c.line << c.effectFirst;
  }
}

// Emptying the text in the dialog deletes the item; Undo brings back the
// page as it was before: the original text item, or the effect text.
TEST_F(TextEffectCommand, EmptyingTheTextDeletesTheItemAndUndoBringsThePageBack) {
  Script(R"({"dialog": "TFntEffectDlg1", "pages": {"0": {"Memo1": ""}}, "press": "BBOk"})");
  Run();
  EXPECT_TRUE(Items(LayoutCurrentPage(ctx_)).empty());
  EXPECT_EQ(UndoCode(), 16);
  EXPECT_TRUE(frame_->document()->IsModified());
  LayoutUndo(ctx_);
  ASSERT_NE(OnlyItem(), nullptr);
  EXPECT_EQ(Canonical(OnlyItem()), before_);
  // An effect text emptied: Undo gives the effect text back.
  OnlyItem()->selected = 1;
  Script(R"({"dialog": "TFntEffectDlg1", "press": "BBOk"})");
  Run();
  ASSERT_EQ(OnlyItem()->kind, kItemEffectText);
  const std::string effect = Canonical(OnlyItem());
  Script(R"({"dialog": "TFntEffectDlg1", "pages": {"0": {"Memo1": ""}}, "press": "BBOk"})");
  Run();
  EXPECT_TRUE(Items(LayoutCurrentPage(ctx_)).empty());
  EXPECT_EQ(UndoCode(), 17);
  LayoutUndo(ctx_);
  ASSERT_NE(OnlyItem(), nullptr);
  EXPECT_EQ(Canonical(OnlyItem()), effect);
}

// The engine asks for the item's attributes with command 1194 to the view
// (a new empty effect text, a double click): for effect text that is the
// text-effect dialog.
TEST_F(TextEffectCommand, TheItemAttributesCommandOpensTheDialogForAnEffectText) {
  const uint32_t view = frame_->view()->hwnd();
  // A text item has no attribute window yet: nothing opens, nothing changes.
  Script(R"({"dialog": "TFntEffectDlg1", "press": "BBOk"})");
  qvn::SendMessage(view, qvn::WM_COMMAND, kCommandItemAttributes, 0);
  ASSERT_EQ(OnlyItem()->kind, kItemText);
  Run();
  ASSERT_EQ(OnlyItem()->kind, kItemEffectText);
  Script(R"({"dialog": "TFntEffectDlg1", "pages": {"1": {"CheckBox2": true}}, "press": ["SB2", "BBOk"]})");
  qvn::SendMessage(view, qvn::WM_COMMAND, kCommandItemAttributes, 0);
  ItemHeader* item = OnlyItem();
  ASSERT_EQ(item->kind, kItemEffectText);
  EXPECT_EQ(reinterpret_cast<EffectTextItem*>(item)->effect.blurredShadow, 1);
  // Without a selection the command does nothing.
  item->selected = 0;
  Script(R"({"dialog": "TFntEffectDlg1", "pages": {"1": {"CheckBox2": false}}, "press": "BBOk"})");
  qvn::SendMessage(view, qvn::WM_COMMAND, kCommandItemAttributes, 0);
  EXPECT_EQ(reinterpret_cast<EffectTextItem*>(OnlyItem())->effect.blurredShadow, 1);
}

TEST_F(TextEffectCommand, TheCommandIsDisabledUnlessOneTextIsSelected) {
  text_->header.selected = 0;
  EXPECT_FALSE(TextEffectEnabled(ctx_));
  text_->header.selected = 1;
  ShapeItem* shape = MakeShape(LayoutCurrentPage(ctx_), false);
  shape->header.selected = 1;
  AppendItem(shape, LayoutCurrentPage(ctx_));
  EXPECT_FALSE(TextEffectEnabled(ctx_));
  EXPECT_FALSE(OnTextEffect(ctx_, 0, 0));
}

}  // namespace
