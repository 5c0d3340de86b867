// The layout file dialog: the thumbnail every saved layout stores, the
// preview panel that shows it, the name completed with the chosen type's
// extension, and a preview that leaves the open layout as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <functional>

#include "archive_stream.h"
#include "cntr_commands.h"
#include "cntr_item.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "item_forms.h"
#include "layout_archive.h"
#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "page_thumbnail.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/compound_file.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_doc.h"
#include "tsly_view.h"
#include "tsy_file_dialog.h"

using namespace tsly;
namespace fs = std::filesystem;

namespace {

// Byte offset of the thumbnail's picture record in the "Contents" stream. It rests on the sizes of
// what the save writes before it, so a change to the signature, context or page records moves it.
constexpr size_t kThumbnailAt = 1408;

// The save-as filter of the editor: layout, then the three picture types at
// screen size and at postcard size.
std::string SaveFilter() {
  // Each type is a label and a pattern, and a double bar ends the list. The tests choose types by
  // position counted from 1: 1 is the layout, 2 to 4 the pictures at screen size, 5 to 7 the same
  // three for postcards.
  return qvn::SjStr(
      "ﾃｯｻﾘｰ 文書ﾌｧｲﾙ(*.lay)|*.lay|BITMAP ﾌｧｲﾙ(*.bmp)|*.bmp|JPEG ﾌｧｲﾙ(*.jpg)|*.jpg|FlashPix ﾌｧｲﾙ(*.fpx)|*.fpx|"
      "はがき用BITMAP ﾌｧｲﾙ(*.bmp)|*.bmp|はがき用JPEG ﾌｧｲﾙ(*.jpg)|*.jpg|はがき用FlashPix ﾌｧｲﾙ(*.fpx)|*.fpx||");
}

constexpr uint32_t kFlags = qvn::OFN_HIDEREADONLY | qvn::OFN_OVERWRITEPROMPT | qvn::OFN_EXPLORER;

// The pixels of a packed DIB.
QImage DibImage(const void* dib, size_t size) {
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  // Pixels that cannot be decoded give a null image, which has no rows, so NonWhite counts 0 for
  // it.
  if (!qvn::DibToRgb32(dib, size, &pixels, &w, &h)) return {};
  QImage image(w, h, QImage::Format_RGB32);
  for (int32_t y = 0; y < h; ++y) std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * w, size_t(w) * 4);
  return image;
}

QImage DibHandleImage(uint32_t dib) {
  // The block stays locked while DibImage copies the pixels out, so the image returned no longer
  // depends on the handle and the caller may free it.
  qvn::GlobalLockGuard lock(dib);
  return lock.data() ? DibImage(lock.data(), lock.size()) : QImage();
}

int NonWhite(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != 0xFFFFFFFFu ? 1 : 0;
  return n;
}

int32_t I32(const std::string& s, size_t at) {
  // Copied byte by byte because a stored number need not lie on a 4-byte boundary. Nothing checks
  // the range here: the caller must know that four bytes follow `at`.
  int32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

class FileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    dir_ = qvn::test::MakeTempDir("filedlg");
    // Every message box is recorded and answered with reply_ at once. The hook holds a pointer to
    // this fixture, so TearDown has to put the previous one back.
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return reply_;
    });
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before its own reset, so the dialog hook is cleared here as
    // well.
    qvn::SetDialogHook({});
    qvn::SetMessageBoxHook(previous_);
  }
  // Runs the dialog with `step` as the person in front of it; IDOK or
  // IDCANCEL.
  int Run(CTsyFileDialog& dialog, const std::function<void(CTsyFileDialog&)>& step) {
    // The cast is unchecked and holds only because the dialog shown is the one passed in. The hook
    // refers to `step` by reference, so it is removed before Run returns.
    qvn::SetDialogHook([&](QDialog& d) { step(static_cast<CTsyFileDialog&>(d)); });
    const int result = dialog.DoModal();
    qvn::SetDialogHook({});
    return result;
  }
  // The frame's own dialog run by `step`.
  void OnNextDialog(const std::function<void(CTsyFileDialog&)>& step) {
    // Here the hook keeps its own copy of `step`, as the frame opens its dialog only after this
    // call has returned. It stays set until the test or TearDown clears it, and the cast is
    // checked because the frame picks the dialog.
    qvn::SetDialogHook([step](QDialog& d) {
      auto* f = dynamic_cast<CTsyFileDialog*>(&d);
      ASSERT_NE(f, nullptr);
      step(*f);
    });
  }
  static void Type(CTsyFileDialog& d, const std::string& name) {
    auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(name));
  }
  // A selection in the list, as the dialog reports it.
  static void Select(CTsyFileDialog& d, const std::string& path) { Q_EMIT d.currentChanged(QString::fromStdString(path)); }
  static void Tick(CTsyFileDialog& d, bool on) {
    d.m_pPreviewCheck->setChecked(on);
    // Calls the timer's handler directly, so a test need not wait a whole period for the changed
    // tick to take effect.
    d.OnTimer();
  }
  // A layout with a green rectangle on its second page, saved.
  std::string SaveTwoPages(const std::string& name, bool secondCurrent) {
    LayoutContext* ctx = LayoutOpen(0, 0);
    LayoutPage* base = LayoutCurrentPage(ctx);
    LayoutPage* second = LayoutAddPage(ctx);
    AppendItem(MakeShape(second, false), second);
    // Adding a page makes it the current one, so only the other case needs work. The page's id and
    // its index both say which page is current and must be changed together. The rectangle is on
    // the second page either way.
    if (!secondCurrent) {
      ctx->currentPage = EngineIdOf(base);
      ctx->currentIndex = 0;
    }
    const std::string path = dir_ + "/" + name;
    const LayoutFileResult r = SaveLayoutFile(ctx, path);
    EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
    LayoutClose(ctx, 0);
    return path;
  }

  std::string dir_;
  std::vector<qvn::MessageBoxRequest> boxes_;
  int reply_ = qvn::IDYES;
  qvn::MessageBoxHook previous_;
};

}  // namespace

// The smaller of the two zooms wins, so both sides fit, and divisions round down. A4 at 96 dpi:
// 2794000 / 96 / 2100 gives 13 across, 4318000 / 96 / 2970 gives 15 down, so 13. A postcard at 120
// dpi: 2794000 / 120 / 1000 gives 23. A zero width or resolution must give 0 and not divide.
TEST(ThumbnailZoomTest, FitsThePaperIntoTheThumbnail) {
  const struct {
    int32_t w, h, dpi, zoom;
  } cases[] = {
      {1000, 1480, 96, 29},  // postcard: min(30, 29)
      {1480, 1000, 96, 19},  // postcard lying: min(4318000 / 96 / 1000, 2794000 / 96 / 1480)
      {2100, 2970, 96, 13},  // A4
      {1000, 1480, 120, 23},
      {0, 1480, 96, 0},
      {1000, 1480, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ThumbnailZoom(c.w, c.h, c.dpi, c.dpi), c.zoom) << c.w << "x" << c.h;
}

TEST_F(FileDialogTest, ASavedLayoutHoldsThePictureOfThePageCurrentAtSaveTime) {
  for (const bool secondCurrent : {true, false}) {
    const std::string path = SaveTwoPages("thumb.lay", secondCurrent);
    std::string contents;
    ASSERT_EQ(qvn::ReadCompoundStream(qvn::test::ReadFile(path), "Contents", contents), qvn::CompoundStatus::Ok);
    // The base page's block: signature, context, page, then the thumbnail.
    ASSERT_EQ(contents.substr(0, kSignatureSize), kSignatureV3);
    // Makes sure the record, the 4-byte length, the 14-byte bitmap file header and a 40-byte info
    // header are all there before the fixed offsets below are read.
    ASSERT_GT(contents.size(), kThumbnailAt + kPictureItemStoredSize + 4 + 14 + 40);
    EXPECT_EQ(I32(contents, kThumbnailAt), kItemPicture);
    Rect32 frame{};
    std::memcpy(&frame, contents.data() + kThumbnailAt + offsetof(PictureItem, frame), sizeof frame);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 0);
    EXPECT_EQ(frame.bottom, 0);
    // After the record comes a length, then a whole BMP file of that many bytes. The length counts
    // the 14-byte file header, so the packed DIB starts 18 bytes after `blob` and is n - 14 bytes
    // long.
    const size_t blob = kThumbnailAt + kPictureItemStoredSize;
    const int32_t n = I32(contents, blob);
    ASSERT_EQ(contents.substr(blob + 4, 2), "BM");
    const std::string dib = contents.substr(blob + 4 + 14, size_t(n) - 14);
    const auto layout = qvn::ParseDib(dib.data(), dib.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, 110);
    EXPECT_EQ(layout->height, 170);
    EXPECT_EQ(layout->bitCount, 24);
    const QImage stored = DibImage(dib.data(), dib.size());
    // The second page holds the rectangle; the base page is empty.
    if (secondCurrent) EXPECT_GT(NonWhite(stored), 200);
    else EXPECT_EQ(NonWhite(stored), 0);

    // Read back, it is the context's thumbnail, in no page's list.
    LayoutFileResult r = LoadLayoutFile(0, path);
    ASSERT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
    const auto* thumbnail = EngineGet<PictureItem>(r.context->thumbnail);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(DibHandleImage(thumbnail->dib), stored);
    EXPECT_EQ(Items(LayoutPageAt(r.context, 0)).size(), 0u);
    EXPECT_EQ(Items(LayoutPageAt(r.context, 1)).size(), 1u);
    DiscardReadLayout(r.context);
  }
}

TEST_F(FileDialogTest, TheTickedPreviewShowsTheStoredThumbnailPixelForPixel) {
  const std::string path = SaveTwoPages("はがき.lay", true);
  LayoutFileResult r = LoadLayoutFile(0, path);
  ASSERT_EQ(r.status, LayoutFileStatus::Ok);
  // The pixels are copied out first, because the thumbnail belongs to the context that the next
  // line discards.
  const QImage stored = DibHandleImage(EngineGet<PictureItem>(r.context->thumbnail)->dib);
  DiscardReadLayout(r.context);

  CTsyFileDialog dialog(true, "LAY", "", kFlags | qvn::OFN_FILEMUSTEXIST, qvn::SjStr("ﾃｯｻﾘｰ 文書ﾌｧｲﾙ(*.lay)|*.lay||"),
                        nullptr);
  dialog.setDirectory(QString::fromStdString(dir_));
  // Filled in while the dialog runs and checked afterwards: the preview box is gone once the
  // window closes, and the shown path is emptied by then.
  QImage unticked, shown, untickedAgain;
  std::string shownPath;
  Run(dialog, [&](CTsyFileDialog& d) {
    ASSERT_NE(d.m_pPreviewCheck, nullptr);
    EXPECT_EQ(d.m_pPreviewCheck->text(), QString::fromUtf8("Layﾌｧｲﾙのﾌﾟﾚﾋﾞｭｰ(&P)"));
    EXPECT_FALSE(d.m_pPreviewCheck->isChecked());
    EXPECT_EQ(d.m_pPreviewBox->image(), d.m_pDefaultPicture);
    Select(d, path);
    EXPECT_EQ(d.m_strSelPath, path);  // recorded whether the preview is on or not
    unticked = d.m_pPreviewBox->picture();
    // The tick takes effect at the timer's next tick.
    d.m_pPreviewCheck->setChecked(true);
    // Waits on the real timer here, with 300 ms to spare, to show that a tick is picked up without
    // a direct call to OnTimer.
    QTest::qWait(CTsyFileDialog::kTimerPeriod + 300);
    shown = d.m_pPreviewBox->picture();
    shownPath = CTsyFileDialog::s_strShownPath;
    // Writes a picture of the dialog to the path in the variable, when it is set; no check depends
    // on it.
    if (const char* shot = std::getenv("TSLY_FILEDLG_SCREENSHOT")) d.grab().save(shot);
    Tick(d, false);
    untickedAgain = d.m_pPreviewBox->picture();
    Type(d, "はがき.lay");
    // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog&>(d).accept();
  });
  EXPECT_EQ(unticked.size(), QSize(8, 8));
  EXPECT_EQ(NonWhite(unticked), 0);
  EXPECT_EQ(shown, stored);
  EXPECT_EQ(shownPath, path);
  EXPECT_EQ(untickedAgain.size(), QSize(8, 8));
  EXPECT_EQ(dialog.fileName(), path);
  EXPECT_TRUE(CTsyFileDialog::s_strShownPath.empty());
}

TEST_F(FileDialogTest, WhichNamesPreviewAndWhenAPreviewIsBuiltAnew) {
  const std::string a = SaveTwoPages("a.LAY", true);
  const std::string b = SaveTwoPages("blay", false);
  const std::string other = dir_ + "/a.txt";
  // The same bytes as a.LAY under another ending: that it gets no preview shows that the name
  // decides, not the contents.
  fs::copy_file(a, other);
  const std::string old = dir_ + "/old.lay";
  qvn::test::WriteFile(old, std::string(kSignatureV1) + std::string(2000, '\0'));
  const std::string shortFile = dir_ + "/short.lay";
  // Too short to hold a version, yet it must show the same version 1 picture as old.lay, unlike a
  // missing file, which shows the default one.
  qvn::test::WriteFile(shortFile, "[QVN-TESSALY");
  const QImage ver1 = BitmapPixels(LoadVer1Picture());
  ASSERT_EQ(ver1.size(), QSize(65, 15));
  EXPECT_GT(NonWhite(ver1), 20);  // the text is there

  CTsyFileDialog dialog(false, "lay", "", kFlags, SaveFilter(), nullptr);
  Run(dialog, [&](CTsyFileDialog& d) {
    Tick(d, true);
    Select(d, a);
    const uint32_t first = d.m_pPreviewBox->image();
    EXPECT_NE(first, d.m_pDefaultPicture);
    Select(d, a);  // the same file: nothing built anew
    // image() is compared here, not picture(): a preview built a second time would have the same
    // pixels, but the unchanged handle shows that the first one was kept.
    EXPECT_EQ(d.m_pPreviewBox->image(), first);
    Select(d, b);  // "lay" without a dot counts
    EXPECT_EQ(CTsyFileDialog::s_strShownPath, b);
    EXPECT_EQ(NonWhite(d.m_pPreviewBox->picture()), 0);  // its base page was current
    Select(d, other);
    EXPECT_EQ(d.m_pPreviewBox->image(), d.m_pDefaultPicture);
    EXPECT_TRUE(CTsyFileDialog::s_strShownPath.empty());
    Select(d, a);
    EXPECT_NE(d.m_pPreviewBox->image(), d.m_pDefaultPicture);
    EXPECT_GT(NonWhite(d.m_pPreviewBox->picture()), 200);
    for (const std::string& v1 : {old, shortFile}) {
      Select(d, v1);
      EXPECT_EQ(d.m_pPreviewBox->picture(), ver1) << v1;
    }
    Select(d, dir_ + "/missing.lay");
    EXPECT_EQ(d.m_pPreviewBox->image(), d.m_pDefaultPicture);
    d.reject();
  });
  // Every picture went with the dialog's window.
  EXPECT_EQ(dialog.m_pPreviewBox, nullptr);
  EXPECT_EQ(dialog.m_pDefaultPicture, 0u);
  EXPECT_EQ(dialog.m_nPreviewTimer, 0u);

  // The first tick of the next dialog previews the file the last one
  // previewed.
  CTsyFileDialog next(false, "lay", "", kFlags, SaveFilter(), nullptr);
  Run(next, [&](CTsyFileDialog& d) {
    // The shown path is static and so shared by all dialogs. Were a.LAY still in it, the tick
    // below could take the file as already shown and leave the default picture up.
    EXPECT_TRUE(CTsyFileDialog::s_strShownPath.empty());
    Select(d, a);
    EXPECT_EQ(d.m_pPreviewBox->image(), d.m_pDefaultPicture);  // unticked: nothing read
    Tick(d, true);
    EXPECT_NE(d.m_pPreviewBox->image(), d.m_pDefaultPicture);
    EXPECT_EQ(CTsyFileDialog::s_strShownPath, a);
    d.reject();
  });
}

TEST_F(FileDialogTest, TheChosenTypeSetsTheDefaultExtension) {
  const char* const expected[] = {"lay", "bmp", "jpg", "fpx", "bmp", "jpg", "fpx"};
  CTsyFileDialog dialog(false, "lay", "", kFlags, SaveFilter(), nullptr);
  Run(dialog, [&](CTsyFileDialog& d) {
    // Position 7 goes with expected[6], "fpx". Positions 2 and 5 share the pattern *.bmp, as 3 and
    // 6 share *.jpg, so reading filterIndex back shows that the types are told apart by more than
    // their pattern.
    for (int position = 7; position >= 1; --position) {
      d.setFilterIndex(position);
      EXPECT_EQ(d.filterIndex(), position);
      EXPECT_EQ(d.defExt(), expected[position - 1]) << position;
      EXPECT_EQ(d.defaultSuffix().toStdString(), expected[position - 1]);
    }
    d.reject();
  });
}

TEST_F(FileDialogTest, TheNameIsCompletedWithTheChosenTypesExtension) {
  const struct {
    int type;
    const char* typed;
    const char* chosen;
  } cases[] = {
      {3, "card.bmp", "card.bmp.jpg"}, {3, "card", "card.jpg"},       {3, "card.jpg", "card.jpg"},
      {3, "card.JPG", "card.JPG"},     {2, "card.lay", "card.lay.bmp"}, {7, "x.jpg", "x.jpg.fpx"},
      {1, "card.txt", "card.txt.lay"},
  };
  // The extension is added unless the name already ends in it, whatever the case: under type 3
  // "card.JPG" stays, while "card.bmp" becomes "card.bmp.jpg". Another type's extension counts as
  // part of the name and is never replaced.
  for (const auto& c : cases) {
    CTsyFileDialog dialog(false, "lay", "", kFlags, SaveFilter(), nullptr);
    dialog.setDirectory(QString::fromStdString(dir_));
    const int result = Run(dialog, [&](CTsyFileDialog& d) {
      d.setFilterIndex(c.type);
      Type(d, c.typed);
      static_cast<QDialog&>(d).accept();
    });
    EXPECT_EQ(result, qvn::IDOK) << c.typed;
    EXPECT_EQ(dialog.fileName(), dir_ + "/" + c.chosen) << c.typed;
    EXPECT_FALSE(dialog.flags() & qvn::OFN_EXTENSIONDIFFERENT);
  }
  // The new folder holds none of these names, so no question about overwriting may come up.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileDialogTest, ACompletionNamingAFileAsksItsOwnQuestionAndNoKeepsTheDialogOpen) {
  // Only the completed name exists, not the typed "card.bmp", so the question can come only from a
  // check made after the completion.
  qvn::test::WriteFile(dir_ + "/card.bmp.jpg", "x");
  for (const int answer : {qvn::IDNO, qvn::IDYES}) {
    boxes_.clear();
    reply_ = answer;
    CTsyFileDialog dialog(false, "lay", "", kFlags, SaveFilter(), nullptr);
    dialog.setDirectory(QString::fromStdString(dir_));
    bool stayed = false;
    const int result = Run(dialog, [&](CTsyFileDialog& d) {
      d.setFilterIndex(3);
      Type(d, "card.bmp");
      static_cast<QDialog&>(d).accept();
      // Read straight after accept(), while the step still runs. A dialog left open when the step
      // ends counts as cancelled, which is why No gives IDCANCEL below.
      stayed = d.isVisible() && d.result() != QDialog::Accepted;
    });
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, dir_ + "/card.bmp.jpg は既に存在します。\r\n上書きしますか？");
    EXPECT_EQ(boxes_[0].caption, "名前を付けて保存");
    EXPECT_EQ(boxes_[0].style, qvn::MB_YESNO | qvn::MB_ICONEXCLAMATION | qvn::MB_DEFBUTTON2);
    EXPECT_EQ(stayed, answer == qvn::IDNO);
    EXPECT_EQ(result, answer == qvn::IDNO ? qvn::IDCANCEL : qvn::IDOK);
    EXPECT_EQ(dialog.fileName(), dir_ + "/card.bmp.jpg");  // the buffer keeps the completion
  }
}

TEST_F(FileDialogTest, ACompletionThatDoesNotFitTheBufferIsNotMade) {
  // 259 bytes of path: room for the zero, none for ".jpg".
  const std::string name(259 - dir_.size() - 1, 'n');
  // ".bmp" takes the place of the last four letters, so folder, slash and name still make 259
  // bytes. With ".jpg" and the zero it would need 264.
  const std::string typed = name.substr(0, name.size() - 4) + ".bmp";
  CTsyFileDialog dialog(false, "lay", "", kFlags, SaveFilter(), nullptr);
  dialog.setDirectory(QString::fromStdString(dir_));
  Run(dialog, [&](CTsyFileDialog& d) {
    d.setFilterIndex(3);
    Type(d, typed);
    static_cast<QDialog&>(d).accept();
  });
  EXPECT_EQ(dialog.fileName(), dir_ + "/" + typed);
}

TEST_F(FileDialogTest, FileDialogsAreLabelledInJapanese) {
  CTsyFileDialog dialog(true, "LAY", "", kFlags, SaveFilter(), nullptr);
  QString cancel;
  Run(dialog, [&](CTsyFileDialog& d) {
    auto* box = d.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    cancel = box->button(QDialogButtonBox::Cancel)->text();
    d.reject();
  });
  EXPECT_EQ(cancel, QString::fromUtf8("キャンセル"));
}

// Previewing a file with objects in the save-as dialog and cancelling it:
// the open layout keeps its undo step and every object.
TEST_F(FileDialogTest, APreviewInSaveAsLeavesTheOpenLayoutsUndoAndObjects) {
  const std::string note = dir_ + "/メモ.txt";
  qvn::test::WriteFile(note, "a file that is no picture");
  CMainFrame frame(WindowPlacement{});
  CTsy2Doc* doc = frame.document();
  ASSERT_TRUE(frame.InsertObjectFile(note));
  const std::string saved = dir_ + "/objects.lay";
  // Saved while it holds one object. The second one goes in later, so the document in memory and
  // its file differ from then on.
  ASSERT_TRUE(doc->OnSaveDocument(saved, 0));
  const std::string copy = dir_ + "/copy.lay";  // the same objects under the same keys
  fs::copy_file(saved, copy);
  LayoutContext* ctx = doc->context();
  // A second page: the preview of the document's own file draws the base
  // page and gives the current page back.
  LayoutPage* second = LayoutAddPage(ctx);
  ASSERT_NE(second, nullptr);
  // Back to the base page, so that the second object and its undo step belong there.
  ctx->currentPage = ctx->pages[0];
  ctx->currentIndex = 0;
  ASSERT_TRUE(frame.InsertObjectFile(note));
  ASSERT_EQ(UndoCode(), kUndoInsertObject);
  ASSERT_EQ(doc->clientItems().items().size(), 2u);
  const size_t records = Items(LayoutCurrentPage(ctx)).size();
  // The picture to expect for the document's own file, drawn from memory with both objects on the
  // base page. The caller owns the handle, so it is freed once the pixels are copied.
  const uint32_t ownDib = RenderPageThumbnail(doc, 0);
  // The second page is made current so that a preview drawing the base page has something to give
  // back.
  ctx->currentPage = EngineIdOf(second);
  ctx->currentIndex = 1;
  const QImage ownNow = DibHandleImage(ownDib);
  GlobalFree(ownDib);

  QImage copyShown, ownShown;
  OnNextDialog([&](CTsyFileDialog& d) {
    EXPECT_EQ(d.m_strDocPath, saved);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("名前を付けて保存"));
    Tick(d, true);
    // Reading the copy meets keys that the open document's objects already use; the checks after
    // the dialog make sure those objects are still found under them.
    Select(d, copy);
    copyShown = d.m_pPreviewBox->picture();
    Select(d, saved);
    ownShown = d.m_pPreviewBox->picture();
    d.reject();
  });
  EXPECT_FALSE(frame.DoFileSaveAsDialog());
  qvn::SetDialogHook({});
  EXPECT_EQ(copyShown.size(), QSize(110, 170));
  EXPECT_EQ(ownShown, ownNow);  // the document in memory, not its file
  EXPECT_EQ(ctx->currentIndex, 1);
  EXPECT_EQ(ctx->currentPage, EngineIdOf(second));
  // The undo step and the counted records belong to the base page, so it must be current again
  // before they are checked.
  ctx->currentPage = ctx->pages[0];
  ctx->currentIndex = 0;
  EXPECT_EQ(UndoCode(), kUndoInsertObject);
  ASSERT_EQ(doc->clientItems().items().size(), 2u);
  for (const auto& item : doc->clientItems().items()) EXPECT_NE(doc->clientItems().Find(item->key), nullptr);
  EXPECT_EQ(Items(LayoutCurrentPage(ctx)).size(), records);
  // The undo still takes the second object back.
  LayoutUndo(ctx);
  EXPECT_EQ(Items(LayoutCurrentPage(ctx)).size(), records - 1);
}
