// The text-effect dialog: its rules as tables, and the export driven
// through the modal runner (hook and script) with an apply procedure.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fnteffect_logic.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "records/text_effect_rec.h"
#include "tsydll.h"

namespace {

using namespace qvn::dialogs;
using DoFntEffectDlgFn = int16_t (*)(TTextEffectRec*, TTextEffectApplyProc);

// Rules -----------------------------------------------------------------------------------

TEST(FntEffectRules, ShadowStylesMoveInTheirOnScreenOrderAndStopAtTheEnds) {
  // On screen the styles stand in the order 0, 1, 3, 2, so a step down from 1 gives 3 and a step
  // down from 3 gives 2. Going past either end stays put: 2 moved down is still 2, and 0 moved up
  // is still 0.
  struct Case {
    int32_t from, delta, to;
  } cases[] = {{0, 1, 1}, {1, 1, 3}, {3, 1, 2}, {2, 1, 2}, {2, -1, 3}, {3, -1, 1}, {1, -1, 0}, {0, -1, 0}};
  for (const Case& c : cases) EXPECT_EQ(MoveShadowStyle(c.from, c.delta), c.to) << c.from << " " << c.delta;
}

// The twenty shapes are numbered down columns of four, so a delta of 4 changes the column and a
// delta of 1 the row. The result wraps modulo 20: 18 + 4 = 22 gives 2, and 1 - 4 = -3 gives 17.
TEST(FntEffectRules, ShapesMoveByColumnsAndRowsAroundTwenty) {
  struct Case {
    int32_t from, delta, to;
  } cases[] = {{19, 1, 0}, {18, 4, 2}, {0, -1, 19}, {1, -4, 17}, {5, 4, 9}};
  for (const Case& c : cases) EXPECT_EQ(MoveShape(c.from, c.delta), c.to) << c.from << " " << c.delta;
  // Both arguments count from 1 and the first is the column: (3, 2) is 2 x 4 + 1 = 9.
  EXPECT_EQ(ShapeOfButton(1, 1), 0);
  EXPECT_EQ(ShapeOfButton(5, 4), 19);
  EXPECT_EQ(ShapeOfButton(3, 2), 9);
}

TEST(FntEffectRules, PresetsAndStyles) {
  ShadowPreset p{};
  ASSERT_TRUE(PresetOfStyle(2, &p));
  EXPECT_EQ(p.transformX, 80);
  EXPECT_EQ(p.transformY, -30);
  ASSERT_TRUE(PresetOfStyle(3, &p));
  EXPECT_EQ(p.offsetX, 7);
  EXPECT_EQ(p.transformY, 50);
  // Style 0 has no preset. Callers have to test the result before they use the values.
  EXPECT_FALSE(PresetOfStyle(0, &p));
  // Just 1 and 3 count as italic. Other styles, including the out-of-range 7, become 0.
  const int32_t styles[][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {7, 0}};
  for (const auto& s : styles) EXPECT_EQ(NormalStyle(s[0]), s[1]);
}

// Kind 1 runs one way from start to end. Kind 3 goes there and back within the same number of
// steps, so its second half mirrors the first and the last step is the start colour again. Step i
// is weighted i / 16 or i / 8, so the end colour itself is not quite reached: the two middle steps
// of kind 3 stop at 0xDF.
TEST(FntEffectRules, GradientColoursOfThePreview) {
  const auto one = GradientColors(1, 16, 0x000000, 0xFFFFFF);
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(one[0], 0u);
  EXPECT_EQ(one[8], 0x808080u);  // 8 x 255 / 16 rounded
  const auto back = GradientColors(3, 16, 0x000000, 0xFFFFFF);
  EXPECT_EQ(back[7], back[8]);
  EXPECT_EQ(back[15], 0u);
  EXPECT_EQ(back[7], 0xDFDFDFu);  // 7 x 255 / 8 rounded
  // Bands of the diagonal kinds cover the corners.
  const QRect r(0, 0, 64, 32);
  // Kind 5 begins at the top left corner and ends at the bottom right, while kind 6 begins at the
  // top right. A band that missed its corner would leave an unpainted triangle in the preview.
  EXPECT_TRUE(GradientBand(5, 16, 0, r).containsPoint(QPoint(1, 1), Qt::OddEvenFill));
  EXPECT_TRUE(GradientBand(6, 16, 0, r).containsPoint(QPoint(62, 1), Qt::OddEvenFill));
  EXPECT_TRUE(GradientBand(5, 16, 15, r).containsPoint(QPoint(63, 31), Qt::OddEvenFill));
}

TEST(FntEffectRules, TextIsCutOnACharacterBoundary) {
  // 1022 single bytes and one double-byte character make 1024 bytes against a limit of 1023.
  // Keeping 1023 would leave a lone lead byte, so the whole character goes. The second text has
  // single bytes only and is cut at the limit itself.
  std::string text(1022, 'a');
  text += "\x82\xA0";  // a double-byte character across byte 1023
  EXPECT_EQ(CutEffectText(text).size(), 1022u);
  EXPECT_EQ(CutEffectText(std::string(2000, 'b')).size(), 1023u);
}

TEST(FntEffectRules, FaceListFilter) {
  // Names starting with @, #, $ or & are left out, and so are empty ones. A name longer than 31
  // bytes is refused because the record's face field has 32 bytes, one of them for the ending
  // zero.
  struct Case {
    const char* name;
    bool listed;
  } cases[] = {{"ＭＳ ゴシック", true}, {"@ＭＳ ゴシック", false}, {"#Font", false}, {"$x", false},
               {"&y", false},           {"DejaVu Sans", true},   {"", false},
               {"A very long family name beyond thirty-one bytes", false}};
  for (const Case& c : cases) EXPECT_EQ(IsListedFace(c.name, nullptr), c.listed) << c.name;
}

TEST(FntEffectRules, TheGridsStartWithTheirColours) {
  // Colours keep red in the low byte and blue in the high one, so 0xFF0000 is blue. The first
  // index is the grid's row and the second its column.
  EXPECT_EQ(kEffectGridColors[0][1], 0xFF0000u);
  EXPECT_EQ(kEffectGridColors[2][1], 0xF70000u);
  EXPECT_EQ(kEffectGridColors[3][11], 0x765432u);
  EXPECT_EQ(RangeMessage(-180, 180), "-180 から 180 までの値を入力してください。");
}

// The export ---------------------------------------------------------------------------

struct Calls {
  // The mode and flag of each call, in the order the dialog made them.
  std::vector<std::pair<int32_t, int32_t>> seen;
  std::vector<int32_t> answers;  // in order; 0 when used up
  // The record the dialog is working on. The apply procedure is not handed a pointer to it, so the
  // test leaves one here to look at the face name at the moment of a call.
  TTextEffectRec* record = nullptr;
  std::vector<std::string> facesSeen;
};
// The apply procedure is a plain function pointer without a context argument, so what it records
// and what it answers has to be global. SetUp clears it for each test.
Calls g_calls;

// Notes the call first and answers second, so the log is complete even when the answers are used
// up. In the tests below, 0 lets the dialog go on, 1 makes it report too many characters and 2
// makes it refuse the font.
int32_t Apply(int32_t mode, int32_t flag) {
  g_calls.seen.emplace_back(mode, flag);
  if (g_calls.record)
    g_calls.facesSeen.emplace_back(g_calls.record->faceName,
                                   qvn::FieldLength(g_calls.record->faceName, sizeof g_calls.record->faceName));
  if (g_calls.answers.empty()) return 0;
  const int32_t a = g_calls.answers.front();
  g_calls.answers.erase(g_calls.answers.begin());
  return a;
}

class FntEffectDlgTest : public testing::Test {
 protected:
  // The application object must exist before a widget is made. g_calls is cleared before its
  // record pointer is set; the other way round the pointer would be lost and no face names would
  // be collected.
  void SetUp() override {
    qvn::EnsureApplication();
    doDlg_ = tsytest::Export<DoFntEffectDlgFn>("DoFntEffectDlg");
    ASSERT_NE(doDlg_, nullptr);
    g_calls = {};
    rec_ = TTextEffectRec{};
    const std::string text = qvn::Utf8ToSjisLossy("謹賀新年");
    // Copies the bytes without an ending zero. The text still ends properly because the record was
    // zeroed just before.
    std::memcpy(rec_.text, text.data(), text.size());
    qvn::CopyToField(rec_.faceName, sizeof rec_.faceName, qvn::Sj("ＭＳ 明朝"));
    rec_.fillStartColor = 0x0000FF, rec_.fillEndColor = 0x00FF00;
    g_calls.record = &rec_;
    // Answers each message with OK and keeps its text, so no real box opens and waits for a click.
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return qvn::IDOK;
    });
  }
  // The hooks hold references to this fixture and to locals of the test, so they have to go before
  // those are destroyed.
  void TearDown() override {
    qvn::SetDialogHook({});
    qvn::SetMessageBoxHook({});
  }
  // The hook runs while the export is still inside its modal loop. A test can therefore look at
  // both the controls and the record before the call returns, and it finishes by pressing a button
  // that closes the dialog.
  int16_t Run(std::function<void(QDialog&)> hook, TTextEffectApplyProc proc = Apply) {
    qvn::SetDialogHook(std::move(hook));
    return doDlg_(&rec_, proc);
  }
  template <class T>
  static T* Find(QDialog& d, const char* name) {
    T* w = d.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static void Press(QDialog& d, const char* name) { Find<QAbstractButton>(d, name)->click(); }
  // sendEvent delivers the key at once, so its effect is there on the next line of the test. No
  // release follows.
  static void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }
  DoFntEffectDlgFn doDlg_ = nullptr;
  TTextEffectRec rec_{};
  std::vector<std::string> boxes_;
};

// With callerFlag set, the procedure is called twice with that flag: with mode 1 while the dialog
// opens, and with mode 0 at OK. The fields that no control changed, such as the two colours, must
// come through as they went in.
TEST_F(FntEffectDlgTest, OkWritesTheControlsAndCallsTheProcedure) {
  rec_.callerFlag = 1;
  std::string title, face;
  const int16_t r = Run([&](QDialog& d) {
    title = d.windowTitle().toStdString();
    face = Find<QComboBox>(d, "ComboBox1")->currentText().toStdString();
    // The memo uses a bare line feed, and the record gets CR LF in its place.
    Find<QPlainTextEdit>(d, "Memo1")->setPlainText(QString::fromUtf8("賀正\n2027"));
    Find<QComboBox>(d, "ComboBox3")->setCurrentIndex(4);
    // The shadow buttons count from 1 and the styles from 0, so SB3 is style 2. Choosing it also
    // loads that style's preset, which is where the 80 below comes from.
    Press(d, "SB3");
    // The digits are column 5 and row 3, which makes shape 4 x 4 + 2 = 18.
    Press(d, "SB53");
    Find<QLineEdit>(d, "EModify2")->setText("45");
    Press(d, "CheckBox2");
    Press(d, "BBOk");
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(title, "ﾃｷｽﾄのｴﾌｪｸﾄ");
  EXPECT_EQ(face, "ＭＳ 明朝");
  EXPECT_EQ(qvn::SjisToUtf8(rec_.text), "賀正\r\n2027");
  EXPECT_EQ(rec_.fillKind, 4);
  EXPECT_EQ(rec_.shadowStyle, 2);
  EXPECT_EQ(rec_.shadowTransformX, 80);  // the style's preset
  EXPECT_EQ(rec_.warpShape, ShapeOfButton(5, 3));
  EXPECT_EQ(rec_.rotation, 45);
  EXPECT_EQ(rec_.blurredShadow, 1);
  EXPECT_EQ(rec_.fillStartColor, 0x0000FFu);
  EXPECT_EQ(rec_.fillEndColor, 0x00FF00u);
  ASSERT_EQ(g_calls.seen.size(), 2u);
  EXPECT_EQ(g_calls.seen[0], std::make_pair(1, 1));
  EXPECT_EQ(g_calls.seen[1], std::make_pair(0, 1));
  EXPECT_EQ(rec_.callerFlag, 0);  // cleared after the apply call
}

// The record is already corrected when the dialog comes up, so the value 1 stays in it even though
// Cancel is pressed. The captured inRecord shows that this happens at opening.
TEST_F(FntEffectDlgTest, StyleThreeOpensAsItalicAndIsRewritten) {
  rec_.style = 3;
  int shown = -1, inRecord = -1;
  EXPECT_EQ(Run([&](QDialog& d) {
              shown = Find<QComboBox>(d, "ComboBox2")->currentIndex();
              inRecord = rec_.style;
              Press(d, "BBCancel");
            }),
            0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(inRecord, 1);
}

// With nothing selected, OK writes an empty face name. The unknown name is not carried through
// unchanged.
TEST_F(FntEffectDlgTest, AnUnknownFaceOpensWithNoFontAndOkStoresNone) {
  qvn::CopyToField(rec_.faceName, sizeof rec_.faceName, "No Such Face 42");
  int index = 0;
  Run([&](QDialog& d) {
    index = Find<QComboBox>(d, "ComboBox1")->currentIndex();
    Press(d, "BBOk");
  });
  EXPECT_EQ(index, -1);
  EXPECT_EQ(rec_.faceName[0], '\0');
}

TEST_F(FntEffectDlgTest, ARefusedFontFallsBackToMinchoThenGothic) {
  qvn::CopyToField(rec_.faceName, sizeof rec_.faceName, qvn::Sj("ＭＳ Ｐゴシック"));
  // The first 2 refuses the record's own font and the second refuses Mincho. Gothic is then taken
  // without asking a third time, which is why two calls are expected and the user sees one
  // message, not one per attempt.
  g_calls.answers = {2, 2};
  std::string face;
  Run([&](QDialog& d) {
    face = Find<QComboBox>(d, "ComboBox1")->currentText().toStdString();
    Press(d, "BBCancel");
  });
  EXPECT_EQ(face, "ＭＳ ゴシック");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "このﾌｫﾝﾄは変換できません");
  ASSERT_EQ(g_calls.facesSeen.size(), 2u);
  EXPECT_EQ(g_calls.facesSeen[1], qvn::Sj("ＭＳ 明朝"));
  // The fall-back wrote this record's own text, not an earlier call's.
  EXPECT_EQ(qvn::SjisToUtf8(rec_.text), "謹賀新年");
  EXPECT_EQ(qvn::FieldLength(rec_.faceName, 32), std::strlen(qvn::Sj("ＭＳ ゴシック")));
}

TEST_F(FntEffectDlgTest, TooManyCharactersAtOkIsReportedAndTheDialogCloses) {
  // The 0 is used up by the call at opening, so the 1 meets the call made by the button. At OK the
  // dialog closes with result 1 in spite of the message.
  g_calls.answers = {0, 1};
  EXPECT_EQ(Run([&](QDialog& d) { Press(d, "BBOk"); }), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "文字数が多すぎます。\r\nエフェクトはかけられません。");
  // The first run has emptied the list, so it is filled again. This time the 1 meets the Apply
  // button, which gives the shorter message, is disabled afterwards and leaves the dialog open.
  g_calls.answers = {0, 1};
  boxes_.clear();
  // Starts as true so that the false expected at the end can only have come from the button
  // itself.
  bool enabledAfter = true;
  Run([&](QDialog& d) {
    Find<QComboBox>(d, "ComboBox3")->setCurrentIndex(2);
    Press(d, "BBApply");
    enabledAfter = Find<QAbstractButton>(d, "BBApply")->isEnabled();
    Press(d, "BBCancel");
  });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "文字数が多すぎます");
  EXPECT_FALSE(enabledAfter);
}

// The field is checked as soon as its text changes. 190 brings the range message and the last good
// value, 30. A lone dash is left alone because it may be the start of a negative number, and when
// OK finds it still there the record keeps 30.
TEST_F(FntEffectDlgTest, ValuesOutOfRangeAreRefusedAndADashWaits) {
  rec_.rotation = 30;
  QString afterBig, afterDash;
  Run([&](QDialog& d) {
    auto* e = Find<QLineEdit>(d, "EModify2");
    e->setText("190");
    afterBig = e->text();
    e->setText("-");
    afterDash = e->text();
    Press(d, "BBOk");
  });
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_[0], "-180 から 180 までの値を入力してください。");
  EXPECT_EQ(afterBig.toStdString(), "30");
  EXPECT_EQ(afterDash.toStdString(), "-");
  EXPECT_EQ(rec_.rotation, 30);
}

TEST_F(FntEffectDlgTest, PresetsLoadUntilAValueIsTypedByHand) {
  Run([&](QDialog& d) {
    // A value set by hand switches the presets off for the rest of the dialog. SB3 then changes
    // the style alone; with the preset loaded, the transform would have been 80.
    Find<QLineEdit>(d, "EBackDeltaX")->setText("33");
    Press(d, "SB3");
    Press(d, "BBOk");
  });
  EXPECT_EQ(rec_.shadowStyle, 2);
  EXPECT_EQ(rec_.shadowOffsetX, 33);
  EXPECT_EQ(rec_.shadowTransformX, 0);  // kept, no preset
}

// Down and Up step by one within a column, and Left goes back by four: 0 - 4 wraps to 16. The
// style keys use the on-screen order, so Down from 1 gives 3.
TEST_F(FntEffectDlgTest, ArrowKeysMoveAmongShapesAndStyles) {
  rec_.warpShape = 19;
  rec_.shadowStyle = 1;
  Run([&](QDialog& d) {
    QWidget* shapes = Find<QWidget>(d, "EditSBTrn");
    Key(shapes, Qt::Key_Down);  // 19 -> 0
    Key(shapes, Qt::Key_Left);  // 0 -> 16
    Key(shapes, Qt::Key_Up);    // 16 -> 15
    QWidget* styles = Find<QWidget>(d, "EditSBSdw");
    Key(styles, Qt::Key_Down);  // 1 -> 3
    Press(d, "BBOk");
  });
  EXPECT_EQ(rec_.warpShape, 15);
  EXPECT_EQ(rec_.shadowStyle, 3);
}

TEST_F(FntEffectDlgTest, GridsTakeTheRecordsColoursAndKeepThemAcrossCalls) {
  Run([&](QDialog& d) {
    // Switches the grid from the start colour to the end colour. The keys below then change
    // fillEndColor only, and the start colour must keep the record's red.
    Press(d, "RadioButton2");
    // Choose row 0, column 1 (blue) as the end colour.
    auto* grid = Find<QWidget>(d, "DrawGrid1");
    grid->setFocus();
    Key(grid, Qt::Key_Up);     // (0, 1) -> (0, 0)
    Key(grid, Qt::Key_Right);  // -> (1, 0)
    Press(d, "BBOk");
  });
  EXPECT_EQ(rec_.fillStartColor, 0x0000FFu);
  EXPECT_EQ(rec_.fillEndColor, 0xFF0000u);
}

TEST_F(FntEffectDlgTest, AScriptDrivesTheDialog) {
  const std::string path = ::testing::TempDir() + "fnteffect_script.jsonl";
  {
    std::ofstream f(path);
    // One JSON object on one line, although the source splits it in two. The pages are named by
    // tab index and filled in first, and then the buttons are pressed in order.
    f << R"({"dialog": "TFntEffectDlg1", "pages": {"0": {"Memo1": "迎春", "ComboBox3": 5},)"
      << R"( "2": {"EModify1": "40"}}, "press": ["SB24", "BBOk"]})" << "\n";
  }
  setenv("QVN_DIALOG_SCRIPT", path.c_str(), 1);
  const int16_t r = doDlg_(&rec_, Apply);
  // Cleared before the checks, so that the dialogs of later tests in this process don't pick up
  // the same script.
  unsetenv("QVN_DIALOG_SCRIPT");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(qvn::SjisToUtf8(rec_.text), "迎春");
  EXPECT_EQ(rec_.fillKind, 5);
  EXPECT_EQ(rec_.warpAmount, 40);
  // SB24 is column 2, row 4: shape 1 x 4 + 3 = 7.
  EXPECT_EQ(rec_.warpShape, ShapeOfButton(2, 4));
  EXPECT_FALSE(g_calls.seen.empty());
  std::remove(path.c_str());
}

// Without a procedure there is no one to refuse the font or the text, so OK goes straight through
// with 1. A null record gives 0, the same result as Cancel.
TEST_F(FntEffectDlgTest, WithoutAProcedureTheRecordIsAcceptedAndANullRecordRefused) {
  EXPECT_EQ(Run([&](QDialog& d) { Press(d, "BBOk"); }, nullptr), 1);
  EXPECT_EQ(doDlg_(nullptr, Apply), 0);
}

// The pictures are for a person to judge. The test itself asks only that three pages exist and
// that three files could be written.
TEST_F(FntEffectDlgTest, EveryPageIsPaintedForAPersonToLookAt) {
  const char* bin = std::getenv("QVN_TEST_BIN_DIR");
  const std::string dir = bin ? std::string(bin) + "/../painted-pages" : std::string("painted-pages");
  std::system(("mkdir -p '" + dir + "'").c_str());
  rec_.fillKind = 5, rec_.shadowStyle = 3, rec_.warpShape = 16;
  int saved = 0;
  Run([&](QDialog& d) {
    auto* pages = d.findChild<QTabWidget*>("PageControl1");
    ASSERT_NE(pages, nullptr);
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      // save() returns true on success, so the sum counts the pages that were written.
      saved += d.grab().save(QString::fromStdString(dir + "/fnteffect_page" + std::to_string(i) + ".png"));
    }
    Press(d, "BBCancel");
  });
  EXPECT_EQ(saved, 3);
}

}  // namespace
