// The small exports and the folder dialog, through the library's exports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <vector>
#include <unistd.h>

#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"
#include "testenv.h"
#include "tsydll.h"

namespace {

using tsytest::Export;
using FormatStringFn = void (*)(char*, int32_t);
using DoChgDirDlgFn = int32_t (*)(char*);
using SetParentWndFn = int32_t (*)(uint32_t);
using ProcessMessagesFn = int16_t (*)();

// Installs the hooks for one scope so that a modal dialog or message box is answered by the test
// instead of a user. The destructor sets empty hooks rather than the previous ones, so guards must
// not be nested: the end of an inner guard would also switch off the outer one.
class HookGuard {
 public:
  explicit HookGuard(qvn::DialogHook d, qvn::MessageBoxHook m = {}) {
    qvn::SetDialogHook(std::move(d));
    qvn::SetMessageBoxHook(std::move(m));
  }
  ~HookGuard() {
    qvn::SetDialogHook({});
    qvn::SetMessageBoxHook({});
  }
};

TEST(FormatStringExportTest, ExpandsWithTheFixedClock) {
  // The expected dates and times below hold only while this variable fixes the clock; it is
  // removed at the end so that later tests in the process don't inherit it.
  setenv("QVN_FAKE_TIME", "2019-04-30 08:07:06", 1);
  auto formatString = Export<FormatStringFn>("FormatString");
  ASSERT_TRUE(formatString);
  // The day offset moves the date before formatting: 2019-04-30 plus 1 day crosses from Heisei 31
  // to Reiwa 1, and plus 90 days gives 2019-07-29, a Monday. Text outside quotes stays as it is, a
  // lone line feed becomes CR LF, non-empty output ends in CR LF and empty input stays empty.
  const struct {
    const char* text;
    int32_t days;
    const char* expected;
  } cases[] = {
      {"'yyyy/mm/dd'", 0, "2019/04/30\r\n"},
      {"本日 'gge年m月d日(ddd)'", 0, "本日 平成31年4月30日(火)\r\n"},
      {"期限 \"gge年m月d日\" まで", 1, "期限 令和1年5月1日 まで\r\n"},
      {"'hh:nn:ss' \"yyyy/mm/dd\"\r\n\"dddd\"", 90, "08:07:06 2019/07/29\r\n月曜日\r\n"},
      {"no formats\nyyyy", 0, "no formats\r\nyyyy\r\n"},
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    std::vector<char> buf(1024, '\0');
    const std::string in = qvn::Sj(c.text);
    // The copy leaves out the terminator; the zero-filled buffer supplies it.
    std::memcpy(buf.data(), in.data(), in.size());
    formatString(buf.data(), c.days);
    EXPECT_EQ(qvn::SjisToUtf8(buf.data()), c.expected) << c.text;
  }
  unsetenv("QVN_FAKE_TIME");
}

TEST(FormatStringExportTest, OutputStaysInsideTheBuffer) {
  setenv("QVN_FAKE_TIME", "2019-04-30 08:07:06", 1);
  auto formatString = Export<FormatStringFn>("FormatString");
  ASSERT_TRUE(formatString);
  // 800 bytes that expand to 1300 (each "'dddddd'" gives "2019年4月30日").
  std::string in;
  for (int i = 0; i < 100; ++i) in += "'dddddd'";
  // The filler shows how far the export writes: a byte past the allowed end that is no longer 'S'
  // fails the loop below.
  std::vector<char> buf(2048, 'S');
  std::memcpy(buf.data(), in.c_str(), in.size() + 1);
  formatString(buf.data(), 0);
  const size_t len = std::strlen(buf.data());
  EXPECT_LE(len, 1023u);
  // 1022 is also accepted because a two-byte character that doesn't fit whole before the limit has
  // to be dropped, which leaves one byte unused.
  EXPECT_GE(len, 1022u);
  // The view takes in the terminator so that position len lies inside it; a trail position there
  // would mean that the text ends in a lone lead byte.
  EXPECT_FALSE(qvn::IsTrailPosition(std::string_view(buf.data(), len + 1), len)) << "no half character";
  for (size_t i = 1024; i < buf.size(); ++i) ASSERT_EQ(buf[i], 'S') << i;

  // A template longer than 1023 bytes may fill its own length.
  in.clear();
  // 150 templates of 8 bytes make 1200, while their expansion would need 1950. The limit is then
  // the input's own length, so the terminator lies at index 1200 at the latest and the bytes from
  // 1201 on must keep the filler.
  for (int i = 0; i < 150; ++i) in += "'dddddd'";
  buf.assign(4096, 'S');
  std::memcpy(buf.data(), in.c_str(), in.size() + 1);
  formatString(buf.data(), 0);
  EXPECT_LE(std::strlen(buf.data()), in.size());
  for (size_t i = in.size() + 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], 'S') << i;
  unsetenv("QVN_FAKE_TIME");
}

TEST(SmallExportsTest, ParentWindowAndMessages) {
  auto setParent = Export<SetParentWndFn>("SetParentWnd");
  auto processMessages = Export<ProcessMessagesFn>("ProcessMessages");
  ASSERT_TRUE(setParent && processMessages);
  EXPECT_EQ(setParent(0), 0);
  EXPECT_EQ(processMessages(), 1);
}

class ChgDirDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is made.
    qvn::EnsureApplication();
    owner_ = std::make_unique<QWidget>();
    // The owner spans x from -300 to -100, so a dialog centred on it would start left of the
    // screen origin; the centring test relies on this.
    owner_->setGeometry(-300, 40, 200, 100);  // near the left edge
    owner_->show();
    ownerHandle_ = qvn::WindowHandleOf(owner_.get());
    Export<SetParentWndFn>("SetParentWnd")(ownerHandle_);
    doChgDirDlg_ = Export<DoChgDirDlgFn>("DoChgDirDlg");
    ASSERT_TRUE(doChgDirDlg_);
    dir_ = qvn::test::MakeTempDir("folders");
  }
  // Runs before the fixture's members are destroyed, so the library drops the owner's handle while
  // the widget still exists.
  void TearDown() override { Export<SetParentWndFn>("SetParentWnd")(0); }

  // click() runs the button's handlers before it returns, so the caller can check the dialog's
  // state straight afterwards. A failed ASSERT here leaves only this helper, not the test that
  // called it.
  static void Press(QDialog& d, const char* button) {
    auto* b = d.findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
  }
  static void SetEdit(QDialog& d, const std::string& text) {
    auto* e = d.findChild<QLineEdit*>("Edit1");
    ASSERT_NE(e, nullptr);
    e->setText(QString::fromStdString(text));
  }

  std::unique_ptr<QWidget> owner_;
  uint32_t ownerHandle_ = 0;
  DoChgDirDlgFn doChgDirDlg_ = nullptr;
  std::string dir_;
};

TEST_F(ChgDirDlgTest, OpensOnTheGivenFolderAndConfirmsIt) {
  std::filesystem::create_directory(dir_ + "/sub");
  QString shown;
  QWidget* parent = nullptr;
  std::string title;
  // The hook runs inside the export call while the dialog is open. It therefore stores what it
  // sees in locals, which are checked once the call has returned.
  HookGuard hooks([&](QDialog& d) {
    shown = d.findChild<QLineEdit*>("Edit1")->text();
    parent = d.parentWidget();
    title = d.windowTitle().toStdString();
    SetEdit(d, dir_ + "/sub");
    Press(d, "BOk");
  });
  std::vector<char> buf(260, '\0');
  std::strcpy(buf.data(), dir_.c_str());
  EXPECT_EQ(doChgDirDlg_(buf.data()), 1);
  EXPECT_EQ(shown.toStdString(), dir_);
  EXPECT_EQ(parent, owner_.get());
  EXPECT_EQ(title, "ﾌｫﾙﾀﾞの指定");
  EXPECT_EQ(std::string(buf.data()), dir_ + "/sub");
}

// A relative start folder lies below the data folder; one that is missing
// (or empty) opens the data folder; never the working directory.
TEST_F(ChgDirDlgTest, ARelativeOrMissingStartFolderOpensInTheDataFolder) {
  const std::string data = qvn::DataFolder();
  std::filesystem::create_directories(data + "/sub");
  const std::string cwd = qvn::test::MakeTempDir("cwd");
  // The working directory gets a "sub" of its own, so a start folder resolved against it would
  // exist and show the wrong path instead of failing unnoticed.
  std::filesystem::create_directories(cwd + "/sub");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  const struct {
    const char* given;
    std::string shown;
  } cases[] = {{".\\", data}, {"sub", data + "/sub"}, {".\\sub", data + "/sub"}, {"", data},
               {"no-such-folder", data}, {"/no/such/folder", data}};
  for (const auto& c : cases) {
    QString shown;
    HookGuard hooks([&](QDialog& d) {
      shown = d.findChild<QLineEdit*>("Edit1")->text();
      Press(d, "BCancel");
    });
    std::vector<char> buf(260, '\0');
    std::strcpy(buf.data(), c.given);
    EXPECT_EQ(doChgDirDlg_(buf.data()), 0);
    EXPECT_EQ(shown.toStdString(), c.shown) << c.given;
  }
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(before), 0);
}

TEST_F(ChgDirDlgTest, CancelEscAndUnansweredLeaveTheBuffer) {
  const std::string before = dir_;
  const std::function<void(QDialog&)> endings[] = {
      [](QDialog& d) { Press(d, "BCancel"); },
      [](QDialog& d) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &press);
        EXPECT_TRUE(d.isVisible()) << "Esc acts on release";
        QApplication::sendEvent(&d, &release);
      },
      nullptr,  // nobody answers: ends as cancelled
  };
  for (const auto& end : endings) {
    int result = -1;
    HookGuard hooks([&](QDialog& d) {
      // The edit must differ from the start folder; otherwise a cancelled dialog that still wrote
      // its text to the buffer would go unnoticed.
      SetEdit(d, "/");
      if (end) end(d);
      // Cancel and Esc have closed the dialog by now and left 2 as its result. With the empty
      // ending the dialog is still open here, so that case checks only the return value and the
      // buffer.
      result = d.result();
    });
    std::vector<char> buf(260, '\0');
    std::strcpy(buf.data(), before.c_str());
    EXPECT_EQ(doChgDirDlg_(buf.data()), 0);
    EXPECT_EQ(std::string(buf.data()), before);
    if (end) {
      EXPECT_EQ(result, 2);
    }
  }
}

TEST_F(ChgDirDlgTest, MissingFolderIsCreatedAfterTheQuestion) {
  const std::string target = dir_ + "/new";
  std::vector<std::string> texts;
  std::vector<uint32_t> styles;
  // The message box hook captures this by reference, so changing it between the two presses of BOk
  // makes the same question end first in Cancel and then in OK.
  int answer = qvn::IDCANCEL;
  HookGuard hooks(
      [&](QDialog& d) {
        SetEdit(d, target);
        Press(d, "BOk");  // first Cancel: the dialog stays
        EXPECT_TRUE(d.isVisible());
        answer = qvn::IDOK;
        Press(d, "BOk");
      },
      [&](const qvn::MessageBoxRequest& r) {
        texts.push_back(r.text);
        styles.push_back(r.style);
        return answer;
      });
  std::vector<char> buf(260, '\0');
  EXPECT_EQ(doChgDirDlg_(buf.data()), 1);
  EXPECT_EQ(std::string(buf.data()), target);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  // Two texts show that the question was asked again on the second press. ASSERT is needed because
  // the elements are indexed next.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "｢" + target + "｣のﾌｫﾙﾀﾞが存在しません。\r\n新規に作成しますか？");
  // Only the button and icon bits are compared; other style flags may vary.
  EXPECT_EQ(styles[0] & (qvn::MB_TYPEMASK | qvn::MB_ICONMASK), qvn::MB_OKCANCEL | qvn::MB_ICONWARNING);
}

TEST_F(ChgDirDlgTest, NewButtonCreatesOrWarnsAndStays) {
  const std::string target = dir_ + "/made";
  std::vector<std::string> texts;
  HookGuard hooks(
      [&](QDialog& d) {
        SetEdit(d, target);
        // The first press announces the folder and creates it, the second only reports that it
        // exists. Neither closes the dialog, and the final Cancel returns 0 without removing the
        // new folder.
        Press(d, "BNew");
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.findChild<QLineEdit*>("Edit1")->text().toStdString(), target);
        Press(d, "BNew");  // now it exists
        Press(d, "BCancel");
      },
      [&](const qvn::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return qvn::IDOK;
      });
  std::vector<char> buf(260, '\0');
  EXPECT_EQ(doChgDirDlg_(buf.data()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "｢" + target + "｣のﾌｫﾙﾀﾞを新規に作成します");
  EXPECT_EQ(texts[1], "｢" + target + "｣のﾌｫﾙﾀﾞはすでに存在します");
}

TEST_F(ChgDirDlgTest, CentresOverTheForegroundOwnerClampedToTheOrigin) {
  owner_->activateWindow();
  QApplication::setActiveWindow(owner_.get());
  // Starts negative so that the check on y fails if the hook never runs.
  QPoint pos(-1, -1);
  HookGuard hooks([&](QDialog& d) {
    pos = d.frameGeometry().topLeft();
    Press(d, "BCancel");
  });
  std::vector<char> buf(260, '\0');
  doChgDirDlg_(buf.data());
  // Whether the owner really becomes the foreground window depends on the window system, so x is
  // checked only when it did.
  if (qvn::ForegroundWindow() == ownerHandle_) {
    EXPECT_EQ(pos.x(), 0);
  }
  EXPECT_GE(pos.y(), 0);
}

TEST_F(ChgDirDlgTest, HasAFixedSize) {
  bool fixed = false;
  HookGuard hooks([&](QDialog& d) {
    // Equal minimum and maximum sizes stop the user from resizing; the size is compared too, to
    // show that the open dialog really has it.
    fixed = d.minimumSize() == d.maximumSize() && d.minimumSize() == d.size();
    Press(d, "BCancel");
  });
  char folder[260] = {};
  std::strcpy(folder, dir_.c_str());
  EXPECT_EQ(doChgDirDlg_(folder), 0);
  EXPECT_TRUE(fixed);
}

}  // namespace
