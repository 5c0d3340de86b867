// The sender import from a sibling program of the suite over the session
// bus (QvnSibling stands in for it): the answer is served while the request
// waits, a block of another size is refused with one message, a silent
// sibling ends the request within its bound, and the sibling windows are
// found by their title prefix.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstring>
#include <memory>

#include "layout_context.h"
#include "main_frame.h"
#include "qvn/imaging.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"
#include "sample_items.h"
#include "sender_sheet.h"
#include "testenv.h"
#include "text_sheet.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_profile.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

// Checks how sender records travel from a separate sibling process into the frame's senderData and
// on to the text item and the stored profile. Sibling starts the process and waits for its ready
// file, so a test must create it before the request goes out. The fixture puts a selected text
// item on the page, and command 1291 opens the text sheet, whose button opens the sender sheet.
// Other tests call the request, reply and window search functions directly. Fields hold fixed-size
// Shift_JIS text and are converted to UTF-8 for comparison.
std::string U(const char* field, size_t size) {
  return qvn::SjisToUtf8(std::string(field, qvn::FieldLength(field, size)));
}

// A running stand-in sibling, ended with the test.
class Sibling {
 public:
  // The process is told to write to the ready file, and the loop polls it for up to 30 s; waiting
  // on the process for 50 ms serves as the pause. A start that fails leaves pid_ at 0 and skips
  // the loop. EXPECT is used because ASSERT cannot return from a constructor.
  explicit Sibling(std::vector<std::string> args) {
    const std::string dir = qvn::test::MakeTempDir("sibling");
    ready_ = dir + "/ready";
    args.insert(args.end(), {"--ready", ready_});
    std::string error;
    pid_ = qvn::StartProgram(qvn::test::BinDir() + "/QvnSibling", args, &error);
    EXPECT_NE(pid_, 0) << error;
    QElapsedTimer t;
    t.start();
    while (pid_ && t.elapsed() < 30000 && qvn::test::ReadFile(ready_).empty()) qvn::WaitForProcess(pid_, 50);
    EXPECT_FALSE(qvn::test::ReadFile(ready_).empty()) << "the sibling did not come up";
  }
  // Waiting after the kill keeps the process from outliving its test, where its window could still
  // be counted by the sibling search of a later one.
  ~Sibling() {
    if (pid_) {
      qvn::KillProcess(pid_);
      qvn::WaitForProcess(pid_, 10000);
    }
  }
  // The leading zero lets an empty ready file parse as 0 where stoul would otherwise throw; "0123"
  // still reads as decimal 123.
  uint32_t hwnd() const { return static_cast<uint32_t>(std::stoul("0" + qvn::test::ReadFile(ready_))); }

 private:
  // 0 means the program did not start, and the destructor then has nothing to end.
  qvn::ProcessId pid_ = 0;
  std::string ready_;
};

// The second record fills more fields than the first, so a mix-up of the two shows in the checks.
// The raw strings join into one JSON array.
std::string RecordsFile() {
  const std::string path = qvn::test::MakeTempDir("records") + "/records.json";
  qvn::test::WriteFile(path, R"([{"name": "一郎", "zipCode7": "1000001", "address": "東京都千代田区", "tel": "03-1111-1111"},)"
                             R"( {"name": "二郎", "zipCode7": "5300001", "address": "大阪府大阪市", "coName": "二郎商店",)"
                             R"( "belong": "本店", "fPrintCoName": 1, "tel": "06-2222-2222", "renmei4": "四郎", "print": 7}])");
  return path;
}

class SenderImport : public testing::Test {
 protected:
  // The engine host is set before the frame is built, and TearDown destroys the frame before
  // clearing it, so the frame has a host for its whole life.
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    ASSERT_TRUE(qvn::BusAvailable());
    ASSERT_TRUE(qvn::RegisterImagingControlClass());
    TsyDll::Instance().Load();
    SetEngineHost(&host_);
    frame_ = std::make_unique<CMainFrame>(WindowPlacement{});
    LayoutPage* page = LayoutCurrentPage(frame_->document()->context());
    text_ = TextItemCreate(page, 0, 0);
    Place(&text_->header, 100, 100, 800, 600);
    // Selected and made current by hand, since command 1291 works on the selected text item.
    text_->header.selected = 1;
    AppendItem(text_, page);
    page->currentItem = EngineIdOf(text_);
  }
  void TearDown() override {
    qvn::SetDialogHook({});
    frame_.reset();
    SetEngineHost(nullptr);
  }
  // Command 1291 on the selected text item, through its update rule.
  void Run() { EXPECT_TRUE(frame_->RunCommand(1291)); }
  ShellEngineHost host_;
  std::unique_ptr<CMainFrame> frame_;
  // Borrowed: the item was appended to the page of the frame's document, so it is not to be used
  // once frame_ is reset.
  TextItem* text_ = nullptr;
};

// With both records empty, opening the sender sheet sends the request by itself. The sibling's
// dwData counts from one, so 2 makes page index 1 the opening page and current 1.
TEST_F(SenderImport, EmptyRecordsAreImportedFromTheSiblingAndTheSheetOpensOnItsPage) {
  Sibling sibling({"--title", "QVN2000 住所録", "--records", RecordsFile(), "--dwdata", "2"});
  int start = -1;
  QString shownName;
  // This hook is entered twice, one call inside the other: clicking 1355 on the text sheet opens
  // the sender sheet, which runs the hook again, and the OK on the text sheet follows once that
  // has closed.
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() == "CPropTextSheet") {
      qobject_cast<QPushButton*>(qvn::FindControlById(&d, 1355))->click();
      static_cast<qvn::PropertySheet&>(d).Button(qvn::IDOK)->click();
      return;
    }
    auto& sheet = static_cast<CSenderPropSheet&>(d);
    start = sheet.GetActiveIndex();
    shownName = qobject_cast<QLineEdit*>(qvn::FindControlById(sheet.GetPage(start), 20137))->text();
    sheet.Button(qvn::IDOK)->click();
  });
  Run();
  EXPECT_EQ(start, 1);
  EXPECT_EQ(shownName, QString::fromUtf8("二郎"));
  const SenderData& data = frame_->senderData;
  EXPECT_EQ(data.current, 1);
  EXPECT_EQ(U(data.records[0].name, 32), "一郎");
  EXPECT_EQ(U(data.records[1].coName, 80), "二郎商店");
  // renmei4 in the JSON is the fourth entry, index 3 in the array.
  EXPECT_EQ(U(data.records[1].renmei[3], 32), "四郎");
  EXPECT_EQ(data.records[1].print, 7);
  // The chosen record becomes one line per field, each ended by CR LF, with the company name
  // present as fPrintCoName is 1. The renmei4 name was imported but is not in this text.
  EXPECT_EQ(U(text_->text, sizeof text_->text), "5300001\r\n大阪府大阪市\r\n二郎商店\r\n本店\r\n二郎\r\n06-2222-2222\r\n");
  // What the run writes at its end is read back by the next run.
  WriteSenderRecords(TslyProfile::Registry(), data.records);
  const std::array<SenderRecord, 2> stored = ReadSenderRecords(TslyProfile::Registry());
  // Compares both records byte for byte, so what lies after the end of each text must survive
  // storing as well.
  EXPECT_EQ(std::memcmp(stored.data(), data.records.data(), sizeof stored), 0);
}

TEST_F(SenderImport, TheImportButtonTakesTheSiblingsRecordsIntoBothPages) {
  Sibling sibling({"--title", "QVN2000", "--records", RecordsFile()});  // dwData 1
  frame_->senderData.records[0].fPrintCoName = 0;
  qvn::CopyToField(frame_->senderData.records[1].name, 32, qvn::Sj("前の名前"));  // not empty: no request at opening
  QString before, after, second;
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() == "CPropTextSheet") {
      qobject_cast<QPushButton*>(qvn::FindControlById(&d, 1355))->click();
      static_cast<qvn::PropertySheet&>(d).Button(qvn::IDCANCEL)->click();
      return;
    }
    auto& sheet = static_cast<CSenderPropSheet&>(d);
    sheet.SetActivePage(1);
    before = qobject_cast<QLineEdit*>(qvn::FindControlById(sheet.GetPage(1), 20137))->text();
    qobject_cast<QPushButton*>(qvn::FindControlById(sheet.GetPage(1), 1430))->click();
    // Read without changing pages: the import has to refresh the page already on show. The other
    // page is read after switching to it.
    after = qobject_cast<QLineEdit*>(qvn::FindControlById(sheet.GetPage(1), 20137))->text();
    sheet.SetActivePage(0);
    second = qobject_cast<QLineEdit*>(qvn::FindControlById(sheet.GetPage(0), 20137))->text();
    sheet.Button(qvn::IDCANCEL)->click();
  });
  Run();
  EXPECT_EQ(before, QString::fromUtf8("前の名前"));
  EXPECT_EQ(after, QString::fromUtf8("二郎"));
  EXPECT_EQ(second, QString::fromUtf8("一郎"));
  // The import changed the records at once, Cancel or not.
  EXPECT_EQ(U(frame_->senderData.records[1].name, 32), "二郎");
  EXPECT_EQ(frame_->senderData.current, 0);
}

// A bare widget with its own window procedure takes the frame's place, so the replies can be
// counted and handed straight to OnSenderDataCopy. The name set beforehand would reveal a partial
// overwrite.
TEST_F(SenderImport, ABlockOfAnotherSizeIsRefusedWithOneMessage) {
  const std::string log = qvn::test::UseBoxLog();
  Sibling sibling({"--title", "QVN2000 旧版", "--records", RecordsFile(), "--block-size", "1463"});
  SenderData data;
  qvn::CopyToField(data.records[0].name, 32, qvn::Sj("元"));
  const std::array<SenderRecord, 2> before = data.records;
  QWidget requester;
  const uint32_t hwnd = qvn::WindowHandleOf(&requester);
  int32_t answers = 0;
  qvn::SetWindowProc(hwnd, [&](uint32_t h, uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
    if (msg != qvn::WM_COPYDATA) return qvn::DefWindowProc(h, msg, w, l);
    ++answers;
    return OnSenderDataCopy(data, h, reinterpret_cast<const qvn::COPYDATASTRUCT*>(l));
  });
  // The reply is handled inside this call, which is why answers can be checked straight afterwards
  // without running an event loop.
  RequestSenderData(data, hwnd);
  unsetenv("QVN_MSGBOX_LOG");
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(std::memcmp(data.records.data(), before.data(), sizeof before), 0);
  const std::string boxes = qvn::test::ReadFile(log);
  // The log holds one line per box, so counting line ends counts the messages.
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1) << boxes;
  EXPECT_NE(boxes.find("差出人ﾃﾞｰﾀのﾊﾞｰｼﾞｮﾝが異なるため取り込みできませんでした"), std::string::npos) << boxes;
}

// The limit of 10 s leaves room for a slow machine while still catching a request that hangs or
// waits several times over. The records must stay empty.
TEST_F(SenderImport, ASiblingThatNeverAnswersEndsTheRequestWithinItsBound) {
  Sibling silent({"--title", "QVN2000 無言", "--silent"});
  SenderData data;
  QWidget requester;
  QElapsedTimer t;
  t.start();
  RequestSenderData(data, qvn::WindowHandleOf(&requester));
  EXPECT_LT(t.elapsed(), 10000);  // one bounded wait of about 2 s
  EXPECT_TRUE(SenderRecordsEmpty(data));
}

// A different case and a title shorter than the prefix both give 0. The bare prefix gives 1, and
// titles #0 to #15 raise the matches to 17, of which 16 are reported, so the array of kMaxSiblings
// is not overrun.
TEST_F(SenderImport, SiblingsAreFoundByTheExactPrefixAtMostSixteen) {
  std::vector<std::unique_ptr<QWidget>> windows;
  auto publish = [&](const char* title) {
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(QString::fromUtf8(title));
    EXPECT_TRUE(qvn::BusPublishWidget(w.get()));
    windows.push_back(std::move(w));
  };
  publish("qvn2000 other case");
  publish("QVN200");
  uint32_t found[kMaxSiblings] = {};
  EXPECT_EQ(FindSiblingWindows("QVN2000", found), 0u);
  publish("QVN2000");  // exactly the prefix
  EXPECT_EQ(FindSiblingWindows("QVN2000", found), 1u);
  for (int i = 0; i < 16; ++i) publish(("QVN2000 #" + std::to_string(i)).c_str());
  EXPECT_EQ(FindSiblingWindows("QVN2000", found), 16u);
  // Withdrawn while the widgets are still alive, because the handle is obtained from the widget.
  for (auto& w : windows) qvn::BusWithdrawWindow(qvn::WindowHandleOf(w.get()));
}

}  // namespace
