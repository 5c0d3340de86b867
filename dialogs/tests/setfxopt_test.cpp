// The effect-parameter and colour-resolution dialogs driven through the
// modal runner (in-process hook and dialog script) over a stand-in editor
// that runs real imaging operations on its current control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "effectoptions.h"
#include "qvn/gdi/gdi.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/settings/inifile.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "setfxopt.h"
#include "testenv.h"

namespace {

using namespace qvn::dialogs;
using qvn::ImagingControl;

// The editor as the dialogs see it: its current control and Img3, the
// rotation angle and moved flag, and a RunCurrentEffect that applies the
// brightness-and-contrast command's operations (seven times the sliders)
// or the mosaic, recording what it read from the dialog.
struct FakeEditor : TPicEffectServices {
  // img is the picture that effects change in place. img3 takes the underlay picture, while undo
  // and rot stand for editor state that a running command may overwrite.
  ImagingControl img, img3, undo, rot;
  int32_t angle = 0;
  bool moved = false;
  // locks is a balance, plus one for a lock and minus one for an unlock, so zero after a dialog
  // has closed means the calls were paired. The other two only count calls.
  int locks = 0, clips = 0, repaints = 0;
  // Both pointers are filled in by SetUp, after the dialogs have been built with this editor.
  // RunCurrentEffect and ApplyColorRes dereference them unchecked, so no effect may run before
  // that.
  TSetFxOptDlg1* fx = nullptr;
  TSetColorRes1* colors = nullptr;
  struct Run {
    int32_t p1, p2, c, o;
  };
  std::vector<Run> runs;
  // Called after the run is recorded and before the picture is touched. A hook that throws
  // therefore leaves an entry in runs but an unchanged picture.
  std::function<void()> onRun;

  ImagingControl& CurrentImg() override { return img; }
  int32_t RotationAngle() const override { return angle; }
  void SetRotationAngle(int32_t degrees) override { angle = degrees; }
  void SetMoved(bool m) override { moved = m; }
  ImagingControl& Img3() override { return img3; }
  ImagingControl& UndoImg() override { return undo; }
  ImagingControl& ImgRot() override { return rot; }
  void RunCurrentEffect() override {
    // The values are read from the dialog at the moment of the run, not when a slider moved, so
    // the record shows which values a shared preview really used.
    runs.push_back({fx->Position1(), fx->Position2(), fx->ComboIndex(), fx->ComboObject()});
    if (onRun) onRun();
    // Effects other than these two are recorded but leave the picture as it is, so tests of them
    // can check runs and controls, not pixels.
    if (fx->FEffectIndex == effect_index::IntensityContrast) {
      img.intensity(fx->Position1() * 7);
      img.contrast(fx->Position2() * 7);
    } else if (fx->FEffectIndex == effect_index::Mosaic) {
      img.mosaic(fx->Position1());
    }
  }
  void ApplyColorRes() override {
    const ColorResArgs a = colors->Choice();
    img.colorRes(a.bits, a.palette, a.dither, a.colors);
  }
  void LockUpdates(bool lock) override { locks += lock ? 1 : -1; }
  void ResetFloaterClip() override { ++clips; }
  void RepaintCurrent() override { ++repaints; }
};

std::string PictureBytes(ImagingControl& c) {
  // getDib hands over a global memory block that is freed here after copying. The string is built
  // with an explicit length because picture data may contain zero bytes.
  const uint32_t dib = c.getDib();
  std::string bytes(static_cast<const char*>(::GlobalLock(dib)), ::GlobalSize(dib));
  ::GlobalUnlock(dib);
  ::GlobalFree(dib);
  return bytes;
}

// A 24-bit picture of a few colours.
void MakePicture(ImagingControl& c, int w = 40, int h = 30) {
  c.createBitmap(float(w), float(h), 24);
  c.fill(0x336699);
  // Only the top left quarter gets the second colour: with the default 40 by 30 picture that is
  // the area from 0,0 to 20,15. The region is freed afterwards so that later operations on the
  // control are not confined to it.
  c.setRgnRect(0, 0, float(w / 2), float(h / 2), qvn::imaging_region::Set);
  c.fill(0x20C040);
  c.freeRgn();
}

struct Box {
  std::string text, caption;
};

// Each test gets a fresh editor, both dialogs and a list of the message boxes raised. A test sets
// the effect index, runs a dialog through Run or ShowEffect with a hook that acts as the user, and
// then checks the result code, the picture and the recorded runs. Run returns only when the dialog
// has ended, so a hook normally finishes by clicking OK or Cancel.
class EffectDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    // The option file and the table in memory both outlive a single test. Both are reset before
    // the dialogs are built, so values kept by an earlier OK cannot become the starting values
    // here.
    std::filesystem::remove(EffectOptionsIniPath());
    ResetEffectOptionTable();
    // Answering with IDOK keeps a message from waiting for a user. The hook captures this, so
    // TearDown has to put the previous one back before the fixture is destroyed.
    previousBoxHook = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes.push_back({r.text, r.caption});
      return qvn::IDOK;
    });
    MakePicture(editor.img);
    fx = std::make_unique<TSetFxOptDlg1>(nullptr, editor);
    colors = std::make_unique<TSetColorRes1>(nullptr, editor);
    editor.fx = fx.get();
    editor.colors = colors.get();
  }
  void TearDown() override {
    qvn::SetDialogHook({});
    qvn::SetMessageBoxHook(previousBoxHook);
    unsetenv("QVN_DIALOG_SCRIPT");
  }
  // The hook is in place for this one modal run only. Clearing it afterwards keeps a later
  // RunModal from calling a function whose captured locals are gone.
  int Run(QDialog& d, std::function<void(QDialog&)> hook) {
    qvn::SetDialogHook(std::move(hook));
    const int rc = qvn::RunModal(d);
    qvn::SetDialogHook({});
    return rc;
  }
  // The index is set before the run because the dialog arranges its ranges, panels and texts for
  // the effect when it is shown. The hook is always handed fx, whichever dialog the runner
  // reports, so a test that opens a second dialog from inside the first has to use Run instead.
  int ShowEffect(int32_t index, std::function<void(TSetFxOptDlg1&)> hook) {
    fx->FEffectIndex = index;
    return Run(*fx, [&](QDialog&) { hook(*fx); });
  }
  // Slider moves only queue a preview. Tests call this to let the queued work run, or FlushPreview
  // to run it directly.
  static void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  // Replaces the whole text as an edit by the user, which sets off the dialog's check while
  // typing. Tests that want a bad text to stay in place until OK or a focus change call setText
  // instead.
  static void Type(QLineEdit* e, const char* text) {
    e->selectAll();
    e->insert(QString::fromUtf8(text));
  }

  // Declared before the dialogs so that it is destroyed after them, since members go in reverse
  // order and both dialogs were built with a reference to it.
  FakeEditor editor;
  std::unique_ptr<TSetFxOptDlg1> fx;
  std::unique_ptr<TSetColorRes1> colors;
  std::vector<Box> boxes;
  qvn::MessageBoxHook previousBoxHook;
};

TEST_F(EffectDialogs, TheFirstShowingWritesThirtyKeysAndOkKeepsTheValueForTheNextShowing) {
  // One script line serves one showing: the first RunModal below sets 12 and presses OK, the
  // second presses Cancel. ShowEffect is not used because it would install a hook.
  const std::string script = qvn::test::UseDialogScript(
      R"({"dialog": "SetFxOptDlg1", "set": {"TBPnlEdit1": 12}, "press": "BBOk"})"
      "\n"
      R"({"dialog": "SetFxOptDlg1", "press": "BBCancel"})"
      "\n");
  fx->FEffectIndex = effect_index::Mosaic;
  EXPECT_EQ(qvn::RunModal(*fx), TSetFxOptDlg1::kResultOk);
  EXPECT_EQ(fx->Position1(), 12);
  qvn::IniFile ini(EffectOptionsIniPath());
  EXPECT_EQ(ini.Keys(kEffectOptionSection).size(), 30u);
  // The two twelves are unrelated: the index picks the field of the row that holds the first
  // value, and the text is the value the script set.
  EXPECT_EQ(SplitCommaText(ini.ReadString(kEffectOptionSection, "MOSAIC", ""))[12], "12");
  EXPECT_EQ(EffectOptionTable()[effect_index::Mosaic].Value1, 12);

  // The next showing reads the file again and starts from the kept value;
  // a cancel changes nothing.
  ResetEffectOptionTable();
  EXPECT_EQ(qvn::RunModal(*fx), TSetFxOptDlg1::kResultCancel);
  EXPECT_EQ(fx->Position1(), 12);
  EXPECT_EQ(fx->Edit1->text(), "12");
  EXPECT_EQ(EffectOptionTable()[effect_index::Mosaic].Value1, 12);
}

TEST_F(EffectDialogs, CancelLeavesTheInputPictureAfterPreviews) {
  const std::string before = PictureBytes(editor.img);
  // The value 80 becomes intensity(560) in the editor. The check that the picture differs after
  // the flush matters, as without it the comparison after the cancel would also pass if no preview
  // had run.
  const int rc = ShowEffect(effect_index::IntensityContrast, [&](TSetFxOptDlg1& d) {
    d.TBPnlEdit1->setValue(80);
    d.FlushPreview();
    EXPECT_NE(PictureBytes(editor.img), before);  // the preview shows on the picture
    d.BBCancel->click();
  });
  EXPECT_EQ(rc, TSetFxOptDlg1::kResultCancel);
  EXPECT_EQ(PictureBytes(editor.img), before);
  EXPECT_EQ(fx->BackupImg(), nullptr);
  EXPECT_EQ(editor.locks, 0);
  EXPECT_GE(editor.clips, 1);
  // The row is not changed by a cancel.
  EXPECT_EQ(EffectOptionTable()[effect_index::IntensityContrast].Value1, 0);
}

// A preview runs the command, which also takes an undo step and may start
// the free rotation again: closing the dialog, by cancel or OK, gives back
// the undo copy, the unrotated picture and the angle as they were when it
// was shown.
TEST_F(EffectDialogs, ClosingGivesBackTheUndoStepTheUnrotatedPictureAndTheAngle) {
  for (const bool ok : {false, true}) {
    // The undo picture is 20 by 10 and the current one 40 by 30, so the copy made by onRun cannot
    // be mistaken for the original. rot starts without a bitmap, so having none is the state that
    // must come back.
    MakePicture(editor.undo, 20, 10);
    editor.rot.setBitmap(0);
    editor.angle = 30;
    const std::string undo = PictureBytes(editor.undo);
    // Plays the side effects of a real command: it replaces the undo picture, fills rot and resets
    // the angle. It runs on every preview, including the one made when the dialog is shown.
    editor.onRun = [&] {
      editor.undo.setBitmap(editor.img.bitmap());
      MakePicture(editor.rot, 5, 5);
      editor.angle = 0;
    };
    const int rc = ShowEffect(effect_index::Mosaic, [&](TSetFxOptDlg1& d) {
      d.TBPnlEdit1->setValue(6);
      d.FlushPreview();
      EXPECT_NE(PictureBytes(editor.undo), undo) << ok;
      EXPECT_TRUE(editor.rot.hasBitmap()) << ok;
      (ok ? d.BBOk : d.BBCancel)->click();
    });
    editor.onRun = nullptr;
    EXPECT_EQ(rc, ok ? TSetFxOptDlg1::kResultOk : TSetFxOptDlg1::kResultCancel);
    EXPECT_EQ(PictureBytes(editor.undo), undo) << ok;
    EXPECT_FALSE(editor.rot.hasBitmap()) << ok;
    EXPECT_EQ(editor.angle, 30) << ok;
  }
}

TEST_F(EffectDialogs, OkAlsoGivesThePictureBackForTheCommandToApply) {
  const std::string before = PictureBytes(editor.img);
  // 30 is the angle the dialog finds when it opens. The hook later sets 120, and the value after
  // closing must be 30 again, even though the dialog ends with OK.
  editor.angle = 30;
  const int rc = ShowEffect(effect_index::Mosaic, [&](TSetFxOptDlg1& d) {
    EXPECT_EQ(editor.img.rgnMarkingMode(), 0);
    EXPECT_TRUE(editor.img.hasRgn());       // the whole picture was selected
    EXPECT_NE(editor.img.floater(), 0u);    // and floats
    EXPECT_TRUE(editor.moved);
    editor.angle = 120;                      // a preview's rotation is undone before the next
    d.TBPnlEdit1->setValue(6);
    d.FlushPreview();
    d.BBOk->click();
  });
  EXPECT_EQ(rc, TSetFxOptDlg1::kResultOk);
  EXPECT_EQ(PictureBytes(editor.img), before);
  EXPECT_EQ(editor.angle, 30);
  ASSERT_FALSE(editor.runs.empty());
  EXPECT_EQ(editor.runs.back().p1, 6);
}

TEST_F(EffectDialogs, BrightnessAndContrastPassSevenTimesTheSliders) {
  // The expected picture is made with the editor's own operations in the same order,
  // intensity(350) and then contrast(-210), on an identical start picture. Swapping the two calls
  // could change the result.
  ImagingControl want;
  MakePicture(want);
  want.intensity(50 * 7);
  want.contrast(-30 * 7);
  std::string previewed;
  ShowEffect(effect_index::IntensityContrast, [&](TSetFxOptDlg1& d) {
    EXPECT_EQ(d.TBPnlEdit1->minimum(), -100);
    EXPECT_EQ(d.TBPnlEdit1->maximum(), 100);
    EXPECT_EQ(d.TBPnlEdit2->minimum(), -100);
    EXPECT_EQ(d.TBPnlEdit2->maximum(), 100);
    EXPECT_TRUE(d.PnlEdit2->isVisible());
    EXPECT_EQ(qvn::HelpContextOf(d.Edit2), 1660u);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("明るさ・ｺﾝﾄﾗｽﾄ"));
    d.TBPnlEdit1->setValue(50);
    d.TBPnlEdit2->setValue(-30);
    d.FlushPreview();
    EXPECT_EQ(d.Edit1->text(), "50");
    EXPECT_EQ(d.Edit2->text(), "-30");
    // Taken before OK is clicked, because closing the dialog restores the input picture and the
    // previewed one would be lost.
    previewed = PictureBytes(editor.img);
    d.BBOk->click();
  });
  ASSERT_FALSE(editor.runs.empty());
  EXPECT_EQ(editor.runs.back().p1, 50);
  EXPECT_EQ(editor.runs.back().p2, -30);
  EXPECT_EQ(previewed, PictureBytes(want));
}

TEST_F(EffectDialogs, SliderMovesShareOnePreviewWithTheLatestValues) {
  ShowEffect(effect_index::Mosaic, [&](TSetFxOptDlg1& d) {
    const size_t first = editor.runs.size();
    EXPECT_EQ(first, 1u);  // the preview of the showing
    // Four moves without a return to the event loop queue a single preview, which reads the slider
    // when it runs and so sees 21.
    for (int v : {4, 9, 15, 21}) d.TBPnlEdit1->setValue(v);
    Settle();
    ASSERT_EQ(editor.runs.size(), first + 1);
    EXPECT_EQ(editor.runs.back().p1, 21);
    // A move while a preview runs is taken up after it, with the latest value.
    editor.onRun = [&] {
      editor.onRun = nullptr;
      d.TBPnlEdit1->setValue(30);
      d.TBPnlEdit1->setValue(31);
    };
    d.TBPnlEdit1->setValue(22);
    Settle();
    Settle();
    // Three runs have followed the first: one with 21, one with 22 and one with 31. The value 30
    // was replaced before its preview could start, so it has none.
    ASSERT_EQ(editor.runs.size(), first + 3);
    EXPECT_EQ(editor.runs.back().p1, 31);
    // Without the preview box ticked nothing runs.
    d.CBCheck->click();
    d.TBPnlEdit1->setValue(5);
    Settle();
    EXPECT_EQ(editor.runs.size(), first + 3);
    d.BBCancel->click();
  });
}

TEST_F(EffectDialogs, TypingChecksTheRangeAndALoneMinusWaits) {
  ShowEffect(effect_index::Rotate, [&](TSetFxOptDlg1& d) {
    Type(d.Edit1, "-");
    EXPECT_TRUE(boxes.empty());
    Type(d.Edit1, "-45");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(d.TBPnlEdit1->value(), -45);
    // 500 lies outside -180 to 180. The message comes while typing, and the edit falls back to the
    // slider's value, which the refused text has not changed.
    Type(d.Edit1, "500");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "-180 から 180 までの値を入力してください。");
    EXPECT_EQ(d.Edit1->text(), "-45");  // the last valid value
    EXPECT_EQ(d.TBPnlEdit1->value(), -45);
    Type(d.Edit1, "1x");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, boxes[0].text);
    EXPECT_EQ(d.Edit1->text(), "-45");
    // A fraction moves the slider to the nearest whole value; OK refuses
    // the text itself.
    Type(d.Edit1, "12.6");
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(d.TBPnlEdit1->value(), 13);
    // The range is checked before rounding: 180.4 would round to 180, yet it is refused. The edit
    // then shows 13, the slider's whole value, and not the 12.6 typed before.
    Type(d.Edit1, "180.4");
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(d.Edit1->text(), "13");
    d.BBCancel->click();
  });
}

TEST_F(EffectDialogs, OkWithAValueThatIsNoNumberOrOutOfRangeSaysSoAndStays) {
  struct Case {
    const char* text;
    int32_t slider;  // where the slider stands afterwards
  } cases[] = {{"abc", 0}, {"", 0}, {"-", 0}, {"999", 180}};
  // Each round ends with Cancel, which leaves the stored row alone, so every case starts with the
  // slider at 0 again. For 999 the slider stops at its end, 180, while the three texts that are no
  // number leave it at 0.
  for (const Case& c : cases) {
    boxes.clear();
    const int rc = ShowEffect(effect_index::Rotate, [&](TSetFxOptDlg1& d) {
      d.Edit1->setText(QString::fromUtf8(c.text));
      // A refused OK must not end the dialog, so the hook still has to click Cancel. That is also
      // why the result code is the one for Cancel.
      d.BBOk->click();
      EXPECT_TRUE(d.isVisible()) << c.text;
      EXPECT_EQ(d.TBPnlEdit1->value(), c.slider) << c.text;
      d.BBCancel->click();
    });
    EXPECT_EQ(rc, TSetFxOptDlg1::kResultCancel);
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes[0].text, "無効な値が指定されました。");
    EXPECT_EQ(boxes[0].caption, "注意");
  }
}

TEST_F(EffectDialogs, APreviewWithAnEditThatIsNoNumberSaysSo) {
  ShowEffect(effect_index::IntensityDetect, [&](TSetFxOptDlg1& d) {
    // Counted after the showing's own preview, so the comparison below covers only what the move
    // of the first slider sets off. A preview reads both edits, and the minus in the second stops
    // it.
    const size_t runs = editor.runs.size();
    Type(d.Edit2, "-");  // accepted while typing
    EXPECT_TRUE(boxes.empty());
    d.TBPnlEdit1->setValue(120);  // a move of the other slider
    Settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "無効な値が指定されました。");
    EXPECT_EQ(editor.runs.size(), runs);  // nothing previewed
    // Out of range is said by OK only.
    d.Edit2->setText("300");
    // The edit holds 300, above the end of the range. The preview moves the second slider to 255
    // without a message, so the count of boxes stays at one.
    d.TBPnlEdit1->setValue(121);
    Settle();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(d.TBPnlEdit2->value(), 255);
    d.BBCancel->click();
  });
}

TEST_F(EffectDialogs, MovesDuringAMessageOfAPreviewWaitForIt) {
  int depth = 0, deepest = 0, shown = 0;
  std::function<void()> duringBox;
  // Replaces the fixture's hook, so boxes stays empty in this test. depth is the number of
  // messages open at the moment, and deepest would reach 2 if one opened inside another.
  qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest&) {
    ++shown;
    deepest = std::max(deepest, ++depth);
    if (duringBox) {
      // Moved out and cleared before the call, so that a second message does not repeat the move.
      // It acts during the first box only.
      auto f = std::move(duringBox);
      duringBox = nullptr;
      f();  // a person moving the slider while the box is up
    }
    --depth;
    return qvn::IDOK;
  });
  ShowEffect(effect_index::IntensityDetect, [&](TSetFxOptDlg1& d) {
    Type(d.Edit2, "-");
    // Settle runs the event loop while the first box is still open, which is when a queued preview
    // could wrongly start. The edit still holds a minus, so the preview for 130 raises the second
    // message once the first has closed.
    duringBox = [&] {
      d.TBPnlEdit1->setValue(130);
      Settle();
    };
    d.TBPnlEdit1->setValue(120);
    Settle();
    d.BBCancel->click();
  });
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(shown, 2);  // the move during the box is taken up after it
}

TEST_F(EffectDialogs, LeavingAnEditMovesTheSliderOrRefusesANonNumber) {
  QWidget other;
  ShowEffect(effect_index::Mosaic, [&](TSetFxOptDlg1& d) {
    // Focus changes are what this test relies on, and Qt gives keyboard focus only within an
    // active window.
    d.activateWindow();
    d.Edit1->setFocus();
    // setText does not set off the check while typing, so it is the loss of focus on the next line
    // that moves the slider to 8 and runs the preview, with no Settle needed.
    d.Edit1->setText("8");
    d.CBCheck->setFocus();
    EXPECT_EQ(d.TBPnlEdit1->value(), 8);
    EXPECT_EQ(editor.runs.back().p1, 8);
    d.Edit1->setFocus();
    d.Edit1->setText("-");
    d.CBCheck->setFocus();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "無効な値が指定されました。");
    EXPECT_EQ(d.Edit1->text(), "8");  // the last valid value
    d.BBCancel->click();
  });
}

TEST_F(EffectDialogs, TheSizeDialogRunsToEightTimesThePicture) {
  // These differ from the editor's 40 by 30 picture, which shows that the dialog takes the size
  // from its own fields. They must be set before the showing. The ranges end at 120 * 8 = 960 and
  // 45 * 8 = 360, and the ticks are a tenth of that, 96 and 36.
  fx->FPictureWidth = 120;
  fx->FPictureHeight = 45;
  ShowEffect(effect_index::Size, [&](TSetFxOptDlg1& d) {
    EXPECT_EQ(d.TBPnlEdit1->minimum(), 1);
    EXPECT_EQ(d.TBPnlEdit1->maximum(), 960);
    EXPECT_EQ(d.TBPnlEdit1->value(), 120);
    EXPECT_EQ(d.TBPnlEdit1->tickInterval(), 96);
    EXPECT_EQ(d.TBPnlEdit1->SelStart(), 120);
    EXPECT_EQ(d.TBPnlEdit2->maximum(), 360);
    EXPECT_EQ(d.TBPnlEdit2->value(), 45);
    EXPECT_EQ(d.TBPnlEdit2->tickInterval(), 36);
    EXPECT_EQ(d.LMaxCap1->text(), "960");
    EXPECT_EQ(d.LMinCap2->text(), "1");
    EXPECT_TRUE(d.Panel2->isVisible());
    // The numbers are padded to five places: two spaces before 120 and three before 45.
    EXPECT_EQ(d.LblWidth->text(), QString::fromUtf8("幅　：  120 ﾄﾞｯﾄ"));
    EXPECT_EQ(d.LblHeight->text(), QString::fromUtf8("高さ：   45 ﾄﾞｯﾄ"));
    EXPECT_EQ(d.Edit1->text(), "120");
    d.BBCancel->click();
  });
}

TEST_F(EffectDialogs, EachEffectShowsItsPanelsListAndHelp) {
  // One row for each effect under test: which of the five panels are visible, the entries of the
  // list in order, and the help context of the list, 0 where there is none.
  struct Case {
    int32_t index;
    bool edit1, edit2, combo, sample, file;
    std::vector<const char*> items;
    uint32_t comboHelp;
  } cases[] = {
      {effect_index::Shear, true, false, true, false, false, {"縦方向", "横方向"}, 1262},
      {effect_index::AddNoise, true, false, true, false, false, {"すべてのﾁｬﾈﾙ", "赤ﾁｬﾈﾙ中心", "緑ﾁｬﾈﾙ中心", "青ﾁｬﾈﾙ中心"}, 1442},
      {effect_index::Emboss, true, false, true, false, false, {"上", "右上", "右", "右下", "下", "左下", "左", "左上"}, 1502},
      {effect_index::Underlay, false, false, true, false, true, {"ﾀｲﾙ敷き詰め", "伸張"}, 1530},
      {effect_index::Halftone, true, false, true, false, false, {"印刷用", "画面表示用"}, 1562},
      {effect_index::Hue, true, false, false, true, false, {}, 0},
      {effect_index::IntensityDetect, true, true, false, false, false, {}, 0},
  };
  for (const Case& c : cases) {
    // Effects with a list start from their second entry, so the checks for ComboIndex and
    // ComboObject show that the stored choice was taken up and not merely the first entry.
    EffectOptionTable()[size_t(c.index)].ComboIndex = c.items.size() > 1 ? 1 : 0;
    SaveEffectOption(c.index);  // the file wins once it exists
    ShowEffect(c.index, [&](TSetFxOptDlg1& d) {
      // A child widget counts as visible only while its window is shown, so these checks have to
      // run inside the hook.
      EXPECT_EQ(d.PnlEdit1->isVisible(), c.edit1) << c.index;
      EXPECT_EQ(d.PnlEdit2->isVisible(), c.edit2) << c.index;
      EXPECT_EQ(d.PnlComboBox1->isVisible(), c.combo) << c.index;
      EXPECT_EQ(d.PnlColorSample->isVisible(), c.sample) << c.index;
      EXPECT_EQ(d.PnlFileName->isVisible(), c.file) << c.index;
      ASSERT_EQ(d.CBPnlComboBox1->count(), int(c.items.size())) << c.index;
      for (size_t i = 0; i < c.items.size(); ++i)
        EXPECT_EQ(d.CBPnlComboBox1->itemText(int(i)), QString::fromUtf8(c.items[i])) << c.index;
      if (!c.items.empty()) {
        EXPECT_EQ(d.ComboIndex(), 1) << c.index;
        EXPECT_EQ(d.ComboObject(), 1) << c.index;
      }
      EXPECT_EQ(qvn::HelpContextOf(d.CBPnlComboBox1), c.comboHelp) << c.index;
      // Hue is the special case: it has the wheel buttons, hides the minimum caption and uses a
      // panel 97 high instead of 64. Underlay is the one row whose preview box starts unticked.
      EXPECT_EQ(d.SBWheelL->isVisible(), c.index == effect_index::Hue) << c.index;
      EXPECT_EQ(d.LMinCap1->isVisible(), c.edit1 && c.index != effect_index::Hue) << c.index;
      EXPECT_EQ(d.CBCheck->isChecked(), c.index != effect_index::Underlay) << c.index;
      EXPECT_EQ(d.PnlEdit1->height(), c.index == effect_index::Hue ? 97 : 64) << c.index;
      d.BBCancel->click();
    });
  }
}

TEST_F(EffectDialogs, TheHueSampleShowsThePureColoursTurned) {
  ShowEffect(effect_index::Hue, [&](TSetFxOptDlg1& d) {
    // Colours are in the order of SetPixel, with red in the low byte, so 0x0000FF is pure red.
    // With no turn the three samples are red, green and blue themselves.
    EXPECT_EQ(d.SampleColor(0), 0x0000FFu);
    EXPECT_EQ(d.SampleColor(1), 0x00FF00u);
    EXPECT_EQ(d.SampleColor(2), 0xFF0000u);
    d.TBPnlEdit1->setValue(120);
    EXPECT_EQ(d.LMaxCap1->text(), QString::fromUtf8("赤→緑\n緑→青\n青→赤"));
    d.BBCancel->click();
  });
  // What the control makes of the three pure colours turned by 120 degrees.
  ImagingControl want;
  want.createBitmap(3, 1, 24);
  // The device context is released before hue works on the bitmap and fetched again to read the
  // result.
  uint32_t dc = want.getBitmapDc();
  qvn::SetPixel(dc, 0, 0, 0x0000FF);
  qvn::SetPixel(dc, 1, 0, 0x00FF00);
  qvn::SetPixel(dc, 2, 0, 0xFF0000);
  want.releaseBitmapDc();
  want.hue(120);
  dc = want.getBitmapDc();
  const uint32_t red = qvn::GetPixel(dc, 0, 0), green = qvn::GetPixel(dc, 1, 0);
  want.releaseBitmapDc();
  // Guards the comparison below: if hue had changed nothing, the expected colours would be the
  // untouched ones. The samples are read after the dialog has closed and still show the last
  // position, 120.
  EXPECT_NE(red, 0x0000FFu);
  EXPECT_EQ(fx->SampleColor(0), red);
  EXPECT_EQ(fx->SampleColor(1), green);
}

TEST_F(EffectDialogs, AFailingPreviewIsReportedAndTheDialogGoesOn) {
  // Thrown from inside RunCurrentEffect, before the mosaic is applied. The dialog has to catch it,
  // show a message and stay usable, for the preview at the showing as well as for the one after
  // the move to 7.
  editor.onRun = [] { throw qvn::ImagingException(qvn::imaging_error::NoMemory); };
  const int rc = ShowEffect(effect_index::Mosaic, [&](TSetFxOptDlg1& d) {
    EXPECT_FALSE(boxes.empty());  // the showing's preview failed
    const size_t shown = boxes.size();
    d.TBPnlEdit1->setValue(7);
    Settle();
    EXPECT_GT(boxes.size(), shown);
    editor.onRun = nullptr;
    d.BBOk->click();
  });
  EXPECT_EQ(rc, TSetFxOptDlg1::kResultOk);
  EXPECT_EQ(fx->Position1(), 7);
}

TEST_F(EffectDialogs, ADialogEndedUnshownLeavesThePictureAlone) {
  // No hook and no script: the runner cancels without showing.
  const std::string before = PictureBytes(editor.img);
  fx->FEffectIndex = effect_index::Mosaic;
  EXPECT_EQ(qvn::RunModal(*fx), TSetFxOptDlg1::kResultCancel);
  EXPECT_EQ(PictureBytes(editor.img), before);
  EXPECT_TRUE(editor.runs.empty());
}

TEST_F(EffectDialogs, TheUnderlayTakesItsPictureFromTheBrowserOrTheTypedName) {
  const std::string dir = qvn::test::MakeTempDir("under");
  ImagingControl pic;
  // The pictures are 17 and 5 wide, so the width of img3 tells which file was loaded last.
  pic.createBitmap(17, 9, 24);
  ASSERT_EQ(pic.save(dir + "/a.bmp", qvn::imaging_format::Bmp, 24, 0), 0);
  pic.createBitmap(5, 4, 24);
  ASSERT_EQ(pic.save(dir + "/b.bmp", qvn::imaging_format::Bmp, 24, 0), 0);
  fx->FEffectIndex = effect_index::Underlay;
  // The same hook is called again for the file dialog, nested inside the click on BBBrowse, so it
  // first has to find out which dialog it was given.
  const int rc = Run(*fx, [&](QDialog& shown) {
    if (auto* files = qobject_cast<QFileDialog*>(&shown)) {  // the picture open dialog
      files->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(dir + "/a.bmp"));
      // accept is protected in QFileDialog but public in QDialog, hence the cast.
      static_cast<QDialog*>(files)->accept();
      return;
    }
    TSetFxOptDlg1& d = *fx;
    EXPECT_FALSE(d.CBCheck->isChecked());
    d.CBCheck->click();
    // Counted after the preview box has been ticked, so a preview caused by the tick itself is not
    // taken for one caused by the file.
    const size_t runs = editor.runs.size();
    d.BBBrowse->click();
    EXPECT_EQ(d.EditFileName->text().toStdString(), dir + "/a.bmp");
    EXPECT_EQ(editor.img3.bitmapWidth(), 17);
    EXPECT_EQ(editor.runs.size(), runs + 1);  // the file changed: previewed
    d.activateWindow();
    Settle();
    d.EditFileName->setFocus();
    d.EditFileName->setText(QString::fromStdString(dir + "/b.bmp"));
    // Moving the focus away from the edit is what loads the typed name and previews it.
    d.CBPnlComboBox1->setFocus();
    EXPECT_EQ(editor.img3.bitmapWidth(), 5);
    EXPECT_EQ(editor.runs.size(), runs + 2);
    EXPECT_EQ(d.FileName(), dir + "/b.bmp");
    // A name of no file loads nothing.
    d.EditFileName->setFocus();
    d.EditFileName->setText(QString::fromStdString(dir + "/none.bmp"));
    d.CBPnlComboBox1->setFocus();
    EXPECT_EQ(editor.img3.bitmapWidth(), 5);
    d.BBOk->click();
  });
  EXPECT_EQ(rc, TSetFxOptDlg1::kResultOk);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(EffectDialogs, HelpAsksForTheContextTheCommandGave) {
  const std::string log = qvn::test::MakeTempDir("help") + "/help.jsonl";
  setenv("QVN_HELP_LOG", log.c_str(), 1);
  // Set on the dialog from outside, as a command would do. BBOk has its own context, 1384, yet the
  // help button must log the dialog's 3650. The colour dialog gets none here, so its 3810 is its
  // own.
  qvn::SetHelpContext(*fx, 3650);
  ShowEffect(effect_index::Average, [&](TSetFxOptDlg1& d) {
    EXPECT_EQ(qvn::HelpContextOf(d.BBOk), 1384u);
    d.BBHelp->click();
    d.BBCancel->click();
  });
  Run(*colors, [&](QDialog&) {
    colors->BBHelp->click();
    colors->BBCancel->click();
  });
  // TearDown does not clear this variable, so it is removed here to keep later tests from writing
  // to the log.
  unsetenv("QVN_HELP_LOG");
  const std::string lines = qvn::test::ReadFile(log);
  EXPECT_NE(lines.find("\"context\":3650"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"context\":3810"), std::string::npos) << lines;
  // The table's file lies in the data folder.
  EXPECT_EQ(EffectOptionsIniPath(), std::string(std::getenv("QVN_DATA_DIR")) + "/Tsly4.ini");
}

TEST(ColorResChoices, BitsPaletteAndDitherOfTheEntries) {
  // The first three numbers are the entries chosen in the groups, the last four the arguments for
  // colorRes. Palette entries 0, 1 and 2 give 1, 2 and 8 up to 8 bits, but from 16 bits on the
  // palette is 4 whichever entry is chosen. Dither entries 0, 1 and 2 give 0, 1 and 7.
  struct Case {
    int bit, palette, dither;
    ColorResArgs args;
  } cases[] = {{0, 0, 0, {1, 1, 0, 0}},  {1, 1, 1, {4, 2, 1, 0}},  {2, 2, 2, {8, 8, 7, 0}},
               {3, 0, 1, {16, 4, 1, 0}}, {4, 2, 0, {24, 4, 0, 0}}, {5, 1, 2, {32, 4, 7, 0}}};
  for (const Case& c : cases) EXPECT_EQ(ColorResChoice(c.bit, c.palette, c.dither), c.args) << c.bit;
  // The way back from a bit depth to its entry in the group. Depths that have no entry, such as 2
  // and 0, give -1.
  const int entries[][2] = {{1, 0}, {4, 1}, {8, 2}, {16, 3}, {24, 4}, {32, 5}, {2, -1}, {0, -1}};
  for (const auto& e : entries) EXPECT_EQ(BitEntryOf(e[0]), e[1]) << e[0];
}

TEST_F(EffectDialogs, TheColourDialogPreviewsAndGivesThePictureBack) {
  const std::string before = PictureBytes(editor.img);
  // The dialog takes its input picture from this control, so it has to be filled before the run.
  // The picture has 24 bits, which is why entry 4 is selected at the showing and the palette and
  // dither groups are disabled.
  colors->Img71().setBitmap(editor.img.bitmap());
  const int rc = Run(*colors, [&](QDialog&) {
    EXPECT_EQ(colors->RGBit->ItemIndex(), 4);
    EXPECT_FALSE(colors->RGPalette->isEnabled());
    EXPECT_FALSE(colors->RGDither->isEnabled());
    EXPECT_TRUE(colors->CBCheck->isChecked());
    colors->findChild<QRadioButton*>("RGBit_0")->click();
    EXPECT_TRUE(colors->RGPalette->isEnabled());
    EXPECT_EQ(editor.img.bitmapBits(), 1);  // previewed
    colors->findChild<QRadioButton*>("RGDither_1")->click();
    EXPECT_EQ(editor.img.bitmapBits(), 1);
    colors->BBCancel->click();
  });
  EXPECT_EQ(rc, TSetColorRes1::kResultCancel);
  EXPECT_EQ(PictureBytes(editor.img), before);
  // The choice can still be read after a cancel. Bit entry 0 gives 1 bit, dither entry 1 gives 1,
  // and the palette group, never clicked, stands at entry 1, which gives 2.
  EXPECT_EQ(colors->Choice(), (ColorResArgs{1, 2, 1, 0}));
}

TEST_F(EffectDialogs, TheColourDialogByScript) {
  // Converted before the bytes are saved, so the comparison at the end is with the 8-bit picture.
  editor.img.colorRes(8, qvn::imaging_palette::Optimal, 0, 0);
  const std::string before = PictureBytes(editor.img);
  colors->Img71().setBitmap(editor.img.bitmap());
  qvn::test::UseDialogScript(R"({"dialog": "SetColorRes1", "set": {"CBCheck": false, "RGBit_1": true, "RGPalette_0": true}, "press": "BBOk"})"
                             "\n");
  EXPECT_EQ(qvn::RunModal(*colors), TSetColorRes1::kResultOk);
  // Bit entry 1 gives 4 bits and palette entry 0 gives 1. The script does not touch the dither
  // group, which stands at its first entry.
  EXPECT_EQ(colors->Choice(), (ColorResArgs{4, 1, 0, 0}));
  EXPECT_EQ(PictureBytes(editor.img), before);  // no preview without the box; the command applies it
}

}  // namespace
