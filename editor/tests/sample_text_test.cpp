// Sample sentences: the reading rules of sentence files as a table of cases,
// the digit conversion, pasting onto the page and into the text sheet's
// field, the window's categories and files, command 1354 and help.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "edit_undo.h"
#include "folder_tables.h"
#include "item_dispatch.h"
#include "item_kinds.h"
#include "item_templates.h"
#include "item_text.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/imaging.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"
#include "sample_items.h"
#include "sample_text.h"
#include "sentences.h"
#include "testenv.h"
#include "text_sheet.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

std::string S(const char* utf8) { return qvn::Utf8ToSjisLossy(utf8); }
std::string U(std::string_view sjis) { return qvn::SjisToUtf8(sjis); }
std::string Field(const char* field, size_t size) { return U(qvn::FieldText(field, size)); }

// True when no double-byte character of the text is cut (every lead byte
// has its trail byte).
bool WholeCharacters(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (qvn::IsImgByte(s[i]) && ++i >= s.size()) return false;
  return true;
}

std::vector<size_t> LineLengths(std::string_view s) {
  std::vector<size_t> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find("\r\n", start);
    if (end == std::string_view::npos) end = s.size();
    out.push_back(end - start);
    start = end + 2;
  }
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- reading ----

TEST(SampleSentences, FilesReadAsTheirSentencesTable) {
  const std::string line40 = std::string(40, 'x') + "\r\n";  // 42 bytes
  const struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> want;
  } cases[] = {
      {"each closed by a blank line", S("謹賀新年\r\n\r\n暑中お見舞い\r\n申し上げます\r\n\r\n"),
       {S("謹賀新年\r\n"), S("暑中お見舞い\r\n申し上げます\r\n")}},
      {"the last without a blank line is not listed", S("一つ目\r\n\r\n二つ目\r\n"), {S("一つ目\r\n")}},
      {"empty lines before a sentence are skipped", S("\r\n\r\n本文\r\n\r\n\r\n"), {S("本文\r\n")}},
      {"a line of one letter is text, not a blank line", "a\n\nb\r\n\r\n", {"a\n", "b\r\n"}},
      {"no blank line at all: nothing", S("ただの一行"), {}},
      {"a lead byte without its trail byte does not swallow the line end", "a\x82\n\nb\r\n\r\n",
       {"a\x82\n", "b\r\n"}},
      // 30 lines of 42 bytes: the first 24 (1008 bytes) fill a block; the
      // rest is never closed.
      {"a long text without blank lines in blocks below 1024 bytes", Repeat(line40, 30), {Repeat(line40, 24)}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitSentences(c.file), c.want) << c.name;
}

TEST(SampleSentences, SixHundredBytesAreShownAsLinesOf256And256And88) {
  const std::vector<std::string> listed = ReadSentences(std::string(600, 'a') + "\r\n\r\n", nullptr);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(LineLengths(listed[0]), (std::vector<size_t>{256, 256, 88}));
}

TEST(SampleSentences, NoBreakOrCutSplitsADoubleByteCharacter) {
  // One ASCII letter ahead puts every 256th byte on a lead byte.
  const std::string odd = "a" + Repeat(S("あ"), 300) + "\r\n\r\n";
  const std::vector<std::string> listed = ReadSentences(odd, nullptr);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(LineLengths(listed[0]), (std::vector<size_t>{255, 256, 90}));
  EXPECT_TRUE(WholeCharacters(listed[0]));
  // Blocks of a long double-byte text without blank lines, and the cut to
  // 1023 bytes after a line break grew the sentence.
  const std::string body = "a" + Repeat(S("漢字"), 1000);
  for (const std::string& s : ReadSentences(body, nullptr)) {
    EXPECT_LE(s.size(), kSentenceMax);
    EXPECT_TRUE(WholeCharacters(s));
    EXPECT_EQ(U(s).find("\xEF\xBF\xBD"), std::string::npos);  // nothing undecodable
  }
  EXPECT_FALSE(ReadSentences(body + "\r\n\r\n", nullptr).empty());
  const std::string expanded = NormaliseSentence("a" + Repeat(S("あ"), 600) + "\r\n");
  EXPECT_LE(expanded.size(), kSentenceMax);
  EXPECT_TRUE(WholeCharacters(expanded));
  // The date expansion's result is held to 1023 whole bytes too.
  const std::vector<std::string> grown =
      ReadSentences(S("本文\r\n\r\n"), [](const std::string&) { return "a" + Repeat(S("長"), 600); });
  ASSERT_EQ(grown.size(), 1u);
  EXPECT_EQ(grown[0].size(), 1023u);
  EXPECT_TRUE(WholeCharacters(grown[0]));
}

TEST(SampleSentences, DigitConversionTable) {
  const struct Case {
    const char* in;
    bool vertical;
    const char* want;
  } cases[] = {
      {"@2010年5月\r\n", true, "二〇一〇年五月\r\n"},
      {"@2010年5月\r\n", false, "２０１０年５月\r\n"},
      {"2010年5月\r\n", true, "2010年5月\r\n"},
      {"@平成10年\r\n本日5日\r\n@ソ5\r\n", true, "平成一〇年\r\n本日5日\r\nソ五\r\n"},
      {"@0123456789", true, "〇一二三四五六七八九"},
      {"@0123456789", false, "０１２３４５６７８９"},
      {"a@1\r\n", true, "a@1\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(ConvertText(S(c.in), c.vertical)), c.want) << c.in;
  EXPECT_EQ(U(ConvertLine(S("@1と2"), true)), "一と二");
}

// ---- on the page and in the window ----

class SampleText : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    ASSERT_TRUE(qvn::RegisterImagingControlClass());
    TsyDll::Instance().Load();
    SetEngineHost(&host_);
    TextFoldersFree();  // the table is the run's: earlier tests of the program filled it
    frame_ = std::make_unique<CMainFrame>(WindowPlacement{});
    ctx_ = frame_->document()->context();
    page_ = LayoutCurrentPage(ctx_);
    dir_ = qvn::test::MakeTempDir("samples");
    cwd_ = QDir::currentPath();
  }
  void TearDown() override {
    qvn::SetDialogHook({});
    unsetenv("QVN_DIALOG_SCRIPT");
    unsetenv("QVN_HELP_LOG");
    unsetenv("QVN_FAKE_TIME");
    QDir::setCurrent(cwd_);
    frame_.reset();
    TextFoldersFree();
    SetEngineHost(nullptr);
  }
  TextItem* AddText(const char* utf8, bool vertical) {
    TextItem* t = TextItemCreate(page_, 0, 0);
    const std::string s = S(utf8);
    std::memcpy(t->text, s.data(), s.size());
    Place(&t->header, 100, 100, 800, 600);
    t->flags = vertical ? (t->flags | kTextVertical) : (t->flags & ~kTextVertical);
    t->header.selected = 1;
    AppendItem(t, page_);
    page_->currentItem = EngineIdOf(t);
    return t;
  }
  // A sentence file (CP932 bytes) in the test folder; its CP932 path.
  std::string File(const char* name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    qvn::test::WriteFile(path, bytes);
    return *qvn::SjisFromNativePath(path);
  }
  CSampleTextDlg* Window() {
    if (!frame_->SampleTextVisible()) frame_->OnSampleText();
    return frame_->sampleText();
  }
  void Select(int row) { Window()->sentenceList()->setCurrentRow(row); }

  ShellEngineHost host_;
  std::unique_ptr<CMainFrame> frame_;
  LayoutContext* ctx_ = nullptr;
  LayoutPage* page_ = nullptr;
  std::string dir_;
  QString cwd_;
};

TEST_F(SampleText, NothingSelectedOnAPortraitCardMakesAVerticalItemHalfThePageAtTheTopLeft) {
  ASSERT_GE(page_->paperHeight, page_->paperWidth);
  const std::string sentence = S("@5月の便り\r\n");  // 12 bytes
  ASSERT_EQ(sentence.size(), 12u);
  ItemHeader* item = PasteSentence(ctx_, sentence);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(Items(page_).size(), 1u);
  ASSERT_EQ(item->kind, kItemText);
  const auto* t = reinterpret_cast<const TextItem*>(item);
  EXPECT_TRUE(t->flags & kTextVertical);
  EXPECT_EQ(Field(t->text, sizeof t->text), "五月の便り\r\n");
  EXPECT_EQ(item->box.left, 0);
  EXPECT_EQ(item->box.top, 0);
  EXPECT_EQ(item->box.right, page_->paperWidth / 2);
  EXPECT_EQ(item->box.bottom, page_->paperHeight / 2);
  EXPECT_TRUE(item->selected);
  EXPECT_EQ(page_->currentItem, EngineIdOf(item));
  EXPECT_EQ(UndoCode(), kUndoSampleText);
  EXPECT_STREQ(UndoNameTable[kUndoSampleText], qvn::Sj("例文の貼り付け"));
  EXPECT_TRUE(ctx_->modified);
  LayoutUndo(ctx_);
  EXPECT_TRUE(Items(page_).empty());
}

TEST_F(SampleText, NewItemSizesFollowTheSentenceLengthAndALandscapePageWritesAcross) {
  page_->paperWidth = 1480, page_->paperHeight = 1000;
  const struct {
    size_t bytes;
    int32_t tenths;
  } cases[] = {{9, 3}, {10, 5}, {39, 5}, {40, 7}};
  for (const auto& c : cases) {
    ItemSelect(page_, nullptr);
    page_->currentItem = 0;
    ItemHeader* item = PasteSentence(ctx_, std::string(c.bytes - 2, '1') + "\r\n");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->box.right, 1480 * c.tenths / 10) << c.bytes;
    EXPECT_EQ(item->box.bottom, 1000 * c.tenths / 10) << c.bytes;
    EXPECT_FALSE(reinterpret_cast<TextItem*>(item)->flags & kTextVertical);
    EXPECT_EQ(ItemCountSelected(page_), 1);  // the others were deselected
  }
}

TEST_F(SampleText, AnAtSignLinePastesKanjiIntoVerticalTextAndFullWidthIntoHorizontal) {
  const struct {
    bool vertical;
    const char* line;
    const char* want;
  } cases[] = {{true, "@105番地\r\n", "一〇五番地\r\n"},
               {false, "@105番地\r\n", "１０５番地\r\n"},
               {true, "105番地\r\n", "105番地\r\n"},
               {false, "105番地\r\n", "105番地\r\n"}};
  for (const auto& c : cases) {
    TextItem* t = AddText("前の文", c.vertical);
    ASSERT_EQ(PasteSentence(ctx_, S(c.line)), &t->header);
    EXPECT_EQ(Field(t->text, sizeof t->text), c.want) << c.line << c.vertical;
  }
  // An effect text by its own vertical field.
  EffectTextItem* e = EffectTextItemCreate(page_, 0, 0);
  Place(&e->header, 0, 0, 300, 300);
  e->effect.vertical = 1;
  e->header.selected = 1;
  AppendItem(e, page_);
  page_->currentItem = EngineIdOf(e);
  ASSERT_EQ(PasteSentence(ctx_, S("@105\r\n")), &e->header);
  EXPECT_EQ(Field(e->effect.text, sizeof e->effect.text), "一〇五\r\n");
  // A conversion that grows past the field is cut to 1023 whole bytes.
  TextItem* t = AddText("", false);
  PasteSentence(ctx_, "@" + std::string(1000, '7'));
  EXPECT_EQ(qvn::FieldLength(t->text, sizeof t->text), 1022u);
  EXPECT_TRUE(WholeCharacters(qvn::FieldText(t->text, sizeof t->text)));
}

TEST_F(SampleText, TheWindowListsTheCategoryFileWithDatesAndPastesTheSelectedSentence) {
  setenv("QVN_FAKE_TIME", "2019-04-30 08:07:06", 1);
  const std::string path =
      File("季節.txt", S("残暑お見舞い\r\n\r\n期限 \"yyyy/mm/dd\"\r\n\r\n最後の文\r\n"));
  TextFolderAdd(S("季節").c_str(), path.c_str(), 0);
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  CSampleTextDlg* w = Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("例文"));
  ASSERT_EQ(w->categoryList()->count(), 1);
  EXPECT_EQ(w->categoryList()->itemText(0), QString::fromUtf8("季節"));
  ASSERT_EQ(w->sentences().size(), 2u);
  EXPECT_EQ(U(w->sentences()[1]), "期限 2019/07/29\r\n");  // 90 days ahead
  EXPECT_EQ(U(w->fileNameShown()), "季節.txt");
  EXPECT_EQ(w->sentenceList()->currentRow(), 0);
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  // "貼り付け(&P)" with nothing selected: a new item with the sentence.
  Select(1);
  w->findChild<QPushButton*>("Paste")->click();
  ASSERT_EQ(Items(page_).size(), 1u);
  EXPECT_EQ(Field(reinterpret_cast<TextItem*>(Items(page_)[0])->text, 1024), "期限 2019/07/29\r\n");
  EXPECT_TRUE(frame_->document()->IsModified());
  // A double click on a sentence pastes it into the current item.
  Select(0);
  qvn::SendMessage(qvn::WindowHandleOf(w), qvn::WM_COMMAND, qvn::MAKEWPARAM(1356, qvn::LBN_DBLCLK),
                   static_cast<intptr_t>(qvn::WindowHandleOf(w->sentenceList())));
  ASSERT_EQ(Items(page_).size(), 1u);
  EXPECT_EQ(Field(reinterpret_cast<TextItem*>(Items(page_)[0])->text, 1024), "残暑お見舞い\r\n");
  // "閉じる" hides the window and keeps its state.
  w->findChild<QPushButton*>("Close")->click();
  EXPECT_FALSE(frame_->SampleTextVisible());
  frame_->OnSampleText();
  EXPECT_TRUE(frame_->SampleTextVisible());
  EXPECT_EQ(w->sentences().size(), 2u);
}

TEST_F(SampleText, OpeningAnotherFilePutsItFirstAndLoadsIt) {
  TextFolderAdd(S("挨拶").c_str(), File("aisatsu.txt", S("こんにちは\r\n\r\n")).c_str(), 0);
  CSampleTextDlg* w = Window();
  ASSERT_EQ(w->sentences().size(), 1u);
  const std::string other = File("other.txt", S("一\r\n\r\n二\r\n\r\n"));
  // Through the open-file dialog with its one filter.
  qvn::SetDialogHook([&](QDialog& d) {
    auto* dialog = dynamic_cast<QFileDialog*>(&d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QString::fromUtf8("例文ﾌｧｲﾙ(*.txt)")});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(qvn::NativePathFromSjis(other)));
    static_cast<QDialog*>(dialog)->accept();
  });
  w->findChild<QPushButton*>("OtherFile")->click();
  ASSERT_EQ(w->categoryList()->count(), 2);
  EXPECT_EQ(w->categoryList()->currentIndex(), 0);
  EXPECT_EQ(U(w->categoryList()->itemText(0).toStdString()).empty(), false);
  EXPECT_EQ(std::string(TextFolderPath(0)), other);
  EXPECT_EQ(w->sentences().size(), 2u);
  EXPECT_EQ(w->fileNameShown(), "other.txt");
  // Choosing the old category loads it again.
  w->categoryList()->setCurrentIndex(1);
  qvn::SendMessage(qvn::WindowHandleOf(w), qvn::WM_COMMAND, qvn::MAKEWPARAM(1355, qvn::CBN_SELCHANGE), 0);
  EXPECT_EQ(w->sentences().size(), 1u);
  // The import's way in: a native path shows the window with that file.
  w->hide();
  EXPECT_TRUE(frame_->OpenSampleFile(qvn::NativePathFromSjis(File("import.txt", "x\r\n\r\n"))));
  EXPECT_TRUE(frame_->SampleTextVisible());
  EXPECT_EQ(w->fileNameShown(), "import.txt");
  EXPECT_EQ(w->categoryList()->count(), 3);
}

TEST_F(SampleText, AMissingFileGivesAnEmptyListAndARelativePathResolvesBelowTheProgramFolder) {
  TextFolderAdd("gone", (dir_ + "/missing.txt").c_str(), 0);
  CSampleTextDlg* w = Window();
  EXPECT_TRUE(w->sentences().empty());
  EXPECT_EQ(w->sentenceList()->count(), 0);
  // A relative path in the table is taken below the program's folder, not
  // the working directory.
  const std::string cwd = qvn::test::MakeTempDir("cwd");
  qvn::test::WriteFile(cwd + "/rel.txt", "wrong\r\n\r\n");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  TextFolderInsertFirst("rel.txt", "rel");
  w->OpenFile("rel.txt");
  EXPECT_TRUE(w->sentences().empty());
}

// A device, a pipe without a writer or a file past 16 MiB is no sentence
// file: each category lists nothing at once (no block, no huge read), and
// "他の例文ﾌｧｲﾙ" never puts such a path into the kept table.
TEST_F(SampleText, ADeviceAPipeOrAHugeFileListsNothingAndIsNeverAddedToTheTable) {
  const std::string pipe = dir_ + "/pipe.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string huge = dir_ + "/huge.txt";
  qvn::test::WriteFile(huge, Repeat("x\r\n\r\n", (16 << 20) / 5 + 1));
  const struct {
    const char* name;
    std::string path;
  } cases[] = {{"pipe", pipe}, {"zero", "/dev/zero"}, {"huge", huge}, {"folder", dir_}};
  for (const auto& c : cases) TextFolderAdd(c.name, c.path.c_str(), 0);
  TextFolderAdd("ok", File("ok.txt", "a\r\n\r\n").c_str(), 0);
  CSampleTextDlg* w = Window();
  ASSERT_EQ(w->categoryList()->count(), 5);
  for (int row = 0; row < 5; ++row) {
    w->categoryList()->setCurrentIndex(row);
    qvn::SendMessage(qvn::WindowHandleOf(w), qvn::WM_COMMAND, qvn::MAKEWPARAM(1355, qvn::CBN_SELCHANGE), 0);
    EXPECT_EQ(w->sentences().size(), row == 4 ? 1u : 0u) << row;
    EXPECT_EQ(w->sentenceList()->count(), row == 4 ? 1 : 0) << row;
  }
  for (const std::string& path : {pipe, std::string("/dev/zero"), dir_}) {
    w->OpenFile(*qvn::SjisFromNativePath(path));
    EXPECT_EQ(w->categoryList()->count(), 5) << path;
    EXPECT_STREQ(TextFolderPath(0), pipe.c_str()) << path;
  }
  // Through the import's way in as well.
  frame_->OpenSampleFile("/dev/zero");
  EXPECT_EQ(w->categoryList()->count(), 5);
}

// After a click on empty paper the last touched item is no longer selected:
// the paste makes a new item, written by the page's direction, and leaves
// the old one alone.
TEST_F(SampleText, WithNothingSelectedThePasteMakesANewItemNotIntoTheLastTouchedOne) {
  TextFolderAdd("s", File("s.txt", S("@12月\r\n\r\n")).c_str(), 0);
  TextItem* old = AddText("前の文", false);
  ItemDeselect(ctx_, nullptr);
  ASSERT_EQ(page_->currentItem, EngineIdOf(old));  // still current, not selected
  CSampleTextDlg* w = Window();
  w->findChild<QPushButton*>("Paste")->click();
  ASSERT_EQ(Items(page_).size(), 2u);
  EXPECT_EQ(Field(old->text, sizeof old->text), "前の文");
  auto* made = reinterpret_cast<TextItem*>(Items(page_)[1]);
  EXPECT_EQ(Field(made->text, sizeof made->text), "一二月\r\n");  // portrait page: vertical
  EXPECT_TRUE(made->flags & kTextVertical);
  EXPECT_TRUE(made->header.selected);
  EXPECT_FALSE(old->header.selected);
  // The new item is selected and current: the next paste goes into it.
  w->findChild<QPushButton*>("Paste")->click();
  EXPECT_EQ(Items(page_).size(), 2u);
}

TEST_F(SampleText, CommandFollowsTheWindowAndTheSingleRule) {
  QAction* command = frame_->CommandAction(1354);
  ASSERT_NE(command, nullptr);
  command->trigger();
  EXPECT_TRUE(frame_->SampleTextVisible());
  EXPECT_TRUE(command->isChecked());
  command->trigger();
  EXPECT_FALSE(frame_->SampleTextVisible());
  EXPECT_FALSE(command->isChecked());
  // Two items selected: disabled and unchecked.
  frame_->OnSampleText();
  AddText("一", false);
  AddText("二", false);
  frame_->UpdateCommandUI();
  EXPECT_FALSE(command->isEnabled());
  EXPECT_FALSE(command->isChecked());
  // Escape hides the window.
  CSampleTextDlg* w = frame_->sampleText();
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(frame_->SampleTextVisible());
}

TEST_F(SampleText, WithTheTextSheetOpenThePasteGoesIntoItsFieldAndTheItemChangesOnlyOnApply) {
  TextFolderAdd("s", File("s.txt", S("@3月3日\r\n\r\n")).c_str(), 0);
  TextItem* t = AddText("元の文", true);
  frame_->OnSampleText();
  CSampleTextDlg* w = frame_->sampleText();
  std::string fieldSeen, itemSeen;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& sheet = static_cast<CPropTextSheet&>(d);
    auto* field = static_cast<QPlainTextEdit*>(qvn::FindControlById(&d, 1303));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(w->target(), field);
    w->findChild<QPushButton*>("Paste")->click();
    QCoreApplication::processEvents();  // the posted change notice
    fieldSeen = qvn::Utf8ToSjisLossy(field->toPlainText().toStdString());
    itemSeen = qvn::FieldText(t->text, sizeof t->text);
    sheet.Button(qvn::IDOK)->click();
  });
  ASSERT_TRUE(frame_->RunCommand(1291));
  EXPECT_EQ(U(fieldSeen), "三月三日\n");  // vertical item: kanji numerals
  EXPECT_EQ(U(itemSeen), "元の文");       // not before the sheet applies
  EXPECT_EQ(Field(t->text, sizeof t->text), "三月三日\r\n");
  EXPECT_EQ(UndoCode(), kUndoTextAttributes);  // the sheet's step, none of the paste's
  // The sheet is gone: the window is the frame's again, without a target.
  EXPECT_EQ(w->target(), nullptr);
  EXPECT_EQ(w->parentWidget(), frame_.get());
}

// With the attribute page in front the text field is hidden, yet the paste
// still goes into it, never into the item behind the sheet; OK then applies
// the pasted text.
TEST_F(SampleText, WithTheAttributePageInFrontThePasteStillGoesIntoTheSheetsField) {
  TextFolderAdd("s", File("s.txt", S("新しい文\r\n\r\n")).c_str(), 0);
  TextItem* t = AddText("元の文", false);
  frame_->OnSampleText();
  CSampleTextDlg* w = frame_->sampleText();
  std::string itemSeen;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& sheet = static_cast<CPropTextSheet&>(d);
    ASSERT_TRUE(sheet.SetActivePage(1));
    QCoreApplication::processEvents();
    ASSERT_FALSE(qvn::FindControlById(&d, 1303)->isVisible());
    w->findChild<QPushButton*>("Paste")->click();
    QCoreApplication::processEvents();
    itemSeen = qvn::FieldText(t->text, sizeof t->text);
    sheet.Button(qvn::IDOK)->click();
  });
  ASSERT_TRUE(frame_->RunCommand(1291));
  EXPECT_EQ(U(itemSeen), "元の文");
  ASSERT_EQ(Items(page_).size(), 1u);
  EXPECT_EQ(Field(t->text, sizeof t->text), "新しい文\r\n");
  EXPECT_EQ(UndoCode(), kUndoTextAttributes);
}

TEST_F(SampleText, TheSheetsButtonShowsTheWindowAndMakesTheFieldItsTarget) {
  AddText("文", false);
  qvn::SetDialogHook([&](QDialog& d) {
    auto* button = qvn::FindControlById(&d, 1354);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    static_cast<QPushButton*>(button)->click();
    EXPECT_TRUE(frame_->SampleTextVisible());
    EXPECT_EQ(frame_->sampleText()->target(), qvn::FindControlById(&d, 1303));
    static_cast<QPushButton*>(button)->click();
    EXPECT_FALSE(frame_->SampleTextVisible());
    static_cast<CPropTextSheet&>(d).Button(qvn::IDCANCEL)->click();
  });
  ASSERT_TRUE(frame_->RunCommand(1291));
  ASSERT_NE(frame_->sampleText(), nullptr);
  EXPECT_EQ(frame_->sampleText()->target(), nullptr);
}

TEST_F(SampleText, HelpIdsOfTheControlsAndTheTopic) {
  const std::string log = qvn::test::MakeTempDir("help") + "/help.log";
  setenv("QVN_HELP_LOG", log.c_str(), 1);
  CSampleTextDlg* w = Window();
  for (int32_t id : {1355, 1418, 1356, 1357, 1358, 2, 9})
    QTest::keyClick(qvn::FindControlById(w, id), Qt::Key_F1);
  w->findChild<QPushButton*>("Help")->click();
  const std::string lines = qvn::test::ReadFile(log);
  size_t at = 0;
  for (const char* want : {"\"context\":250", "\"context\":251", "\"context\":252", "\"context\":254",
                           "\"context\":256", "\"context\":257", "\"context\":258", "\"context\",\"context\":3410"}) {
    at = lines.find(want, at);
    ASSERT_NE(at, std::string::npos) << want << "\n" << lines;
  }
}

TEST_F(SampleText, RowsAreDrawnCyanWhenSelectedWithTheSentenceInBlack) {
  TextFolderAdd("s", File("d.txt", S("春\r\n\r\n夏\r\n\r\n")).c_str(), 0);
  CSampleTextDlg* w = Window();
  w->resize(420, 360);
  QCoreApplication::processEvents();
  QImage shot = w->sentenceList()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  int cyan = 0, dark = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() < 40 && c.green() > 220 && c.blue() > 220) ++cyan;
      if (c.red() < 80 && c.green() < 80 && c.blue() < 80) ++dark;
    }
  EXPECT_GT(cyan, 1000);
  EXPECT_GT(dark, 20);
}

}  // namespace
