/*
 * Answers ShowMessageBox without a person: a hook comes first, then the next entry of the
 * comma-separated QVN_MSGBOX_REPLY, and last the default button of the box. Texts go in as CP932
 * bytes and reach the hook and the log as UTF-8. The log is the file that QVN_MSGBOX_LOG names,
 * one JSON object to a line. The fixture gives each of its tests a new log and afterwards clears
 * hook, log and replies; the test of the style word does without it.
 */
#include "qvn/ui/msgbox.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvn/ui/app.h"
#include "testenv.h"

namespace {

using namespace qvn;

// CP932 bytes of a few texts; "表" ends in the byte 0x5C.
const std::string kCautionSjis = "\x8c\x78\x8d\x90";          // 警告
// 0x5C is also the ASCII backslash, so escaping the bytes before converting them would tear the
// first character apart.
const std::string kShowSjis = "\x95\x5c\x8e\xa6";             // 表示
// Half-width kana take one byte each in CP932 and three in UTF-8, so these 7 bytes grow to 21.
const std::string kNameSjis = "\xdb\xb0\xb3\xde\xaa\xb8\xbd";  // ﾛｰｳﾞｪｸｽ

// A line that is not a JSON object fails the test but still adds an empty object, so later lines
// keep their index. The newline that ends the log leaves an empty last piece, which is skipped.
std::vector<QJsonObject> LogLines(const std::string& path) {
  std::vector<QJsonObject> out;
  const QList<QByteArray> lines = QByteArray::fromStdString(test::ReadFile(path)).split('\n');
  for (const QByteArray& line : lines) {
    if (line.isEmpty()) continue;
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    EXPECT_TRUE(doc.isObject()) << line.toStdString() << ": " << err.errorString().toStdString();
    out.push_back(doc.object());
  }
  return out;
}

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    // The path has to be in the environment before the first box is shown, for that box to be
    // logged.
    logPath_ = test::MakeTempDir("msgbox") + "/boxes.jsonl";
    setenv("QVN_MSGBOX_LOG", logPath_.c_str(), 1);
  }
  void TearDown() override {
    // A hook may capture locals of its test by reference, so it must not outlive the test.
    SetMessageBoxHook(nullptr);
    unsetenv("QVN_MSGBOX_LOG");
    unsetenv("QVN_MSGBOX_REPLY");
  }
  std::string logPath_;
};

// The default is counted within the buttons the box really has: MB_DEFBUTTON3 picks Ignore of
// three, but with only Yes and No it falls back to the first, Yes.
TEST(MessageBoxStyles, ButtonsAndDefaultFollowTheStyleWord) {
  struct Case {
    uint32_t style;
    std::vector<int> buttons;
    int def;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OK | MB_DEFBUTTON2, {IDOK}, IDOK},  // beyond the last button: the first
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_SETFOREGROUND, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING, {IDYES, IDNO}, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, {IDRETRY, IDCANCEL}, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(MessageBoxButtons(c.style), c.buttons);
    EXPECT_EQ(MessageBoxDefault(c.style), c.def);
    // Offscreen, with nobody to answer, the default button answers.
    EXPECT_EQ(ShowMessageBox(0, "x", "y", c.style), c.def);
  }
}

TEST_F(MessageBoxTest, HookAnswersAndSeesUtf8Texts) {
  std::vector<MessageBoxRequest> seen;
  SetMessageBoxHook([&](const MessageBoxRequest& r) {
    seen.push_back(r);
    return IDNO;
  });
  setenv("QVN_MSGBOX_REPLY", "YES", 1);  // the hook comes first
  EXPECT_EQ(ShowMessageBox(7, kShowSjis, kCautionSjis, MB_YESNO | MB_ICONQUESTION, true), IDNO);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "警告");
  EXPECT_EQ(seen[0].text, "表示");
  // The style arrives whole, with button and icon bits still together.
  EXPECT_EQ(seen[0].style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(seen[0].owner, 7u);
  EXPECT_TRUE(seen[0].beep);
  // The reply list was not touched by the box the hook answered.
  SetMessageBoxHook(nullptr);
  // The default here is No, so Yes can only come from the reply list, which shows that its first
  // entry was still unused.
  EXPECT_EQ(ShowMessageBox(0, "a", "b", MB_YESNO | MB_DEFBUTTON2), IDYES);
}

TEST_F(MessageBoxTest, RepliesAreConsumedInOrderThenTheDefaultAnswers) {
  // Entries may carry spaces and use either letter case, and a number stands for a button id: 6 is
  // IDYES.
  setenv("QVN_MSGBOX_REPLY", "no, cancel ,Yes,6,Retry,bogus", 1);
  // No is made the default so that a fallback cannot be mistaken for the replies that answer Yes
  // or Cancel.
  const uint32_t ync = MB_YESNOCANCEL | MB_DEFBUTTON2;
  EXPECT_EQ(ShowMessageBox(0, "1", "c", ync), IDNO);
  EXPECT_EQ(ShowMessageBox(0, "2", "c", ync), IDCANCEL);
  EXPECT_EQ(ShowMessageBox(0, "3", "c", ync), IDYES);
  EXPECT_EQ(ShowMessageBox(0, "4", "c", ync), IDYES);  // numeric id
  EXPECT_EQ(ShowMessageBox(0, "5", "c", ync), IDNO);   // not a button of the box: default
  EXPECT_EQ(ShowMessageBox(0, "6", "c", ync), IDNO);   // names no button: default
  EXPECT_EQ(ShowMessageBox(0, "7", "c", ync), IDNO);   // used up: default
  // The fallback belongs to each box, so this one gives OK where the boxes before it gave No.
  EXPECT_EQ(ShowMessageBox(0, "8", "c", MB_OKCANCEL), IDOK);

  std::vector<QJsonObject> lines = LogLines(logPath_);
  ASSERT_EQ(lines.size(), 8u);
  // The log holds the answer the caller got, not the reply as written: "6" appears as YES, and the
  // refused "Retry" and "bogus" as NO.
  const QStringList answers = {"NO", "CANCEL", "YES", "YES", "NO", "NO", "NO", "OK"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(lines[i]["text"].toString(), QString::number(i + 1));
    EXPECT_EQ(lines[i]["answer"].toString(), answers[i]);
  }

  // A new list starts from its beginning.
  setenv("QVN_MSGBOX_REPLY", "RETRY", 1);
  // Cancel is the default, so Retry proves the new list is read from its start. A position kept
  // from the old list would lie past the end of this one.
  EXPECT_EQ(ShowMessageBox(0, "9", "c", MB_RETRYCANCEL | MB_DEFBUTTON2), IDRETRY);
}

TEST_F(MessageBoxTest, EveryBoxIsLoggedAsOneJsonLine) {
  // Puts together what a log line must escape or convert: a CP932 character containing 0x5C, a
  // line break, quotes, a tab and a final backslash. An unescaped line break would split the entry
  // in two.
  const std::string text = kShowSjis + "\r\n\"<b>\"\t\\";
  SetMessageBoxHook([](const MessageBoxRequest&) { return IDCANCEL; });
  EXPECT_EQ(ShowMessageBox(42, text, kNameSjis, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND,
                           true),
            IDCANCEL);
  SetMessageBoxHook(nullptr);
  EXPECT_EQ(ShowMessageBox(0, kCautionSjis, "", MB_ICONERROR), IDOK);

  const std::string raw = test::ReadFile(logPath_);
  EXPECT_NE(raw.find("\"caption\":\"ﾛｰｳﾞｪｸｽ\""), std::string::npos) << raw;  // UTF-8, not escaped
  std::vector<QJsonObject> lines = LogLines(logPath_);
  ASSERT_EQ(lines.size(), 2u);
  const QJsonObject& a = lines[0];
  EXPECT_EQ(a["caption"].toString(), QString::fromUtf8("ﾛｰｳﾞｪｸｽ"));
  EXPECT_EQ(a["text"].toString(), QString::fromUtf8("表示\r\n\"<b>\"\t\\"));
  EXPECT_EQ(a["buttons"].toArray(), (QJsonArray{"OK", "CANCEL"}));
  EXPECT_EQ(a["icon"].toString(), "warning");
  EXPECT_EQ(a["default"].toString(), "CANCEL");
  // The fallback value is the opposite of the expected one, here and for the second box, so a
  // missing or non-boolean "beep" fails instead of passing by luck.
  EXPECT_EQ(a["beep"].toBool(false), true);
  EXPECT_EQ(a["owner"].toInt(), 42);
  EXPECT_EQ(a["answer"].toString(), "CANCEL");
  const QJsonObject& b = lines[1];
  EXPECT_EQ(b["caption"].toString(), "");
  EXPECT_EQ(b["text"].toString(), QString::fromUtf8("警告"));
  EXPECT_EQ(b["icon"].toString(), "error");
  EXPECT_EQ(b["beep"].toBool(true), false);
  EXPECT_EQ(b["owner"].toInt(), 0);
  EXPECT_EQ(b["answer"].toString(), "OK");
  // Caption, text, buttons, icon, default, beep, owner and answer: an added field fails here too.
  EXPECT_EQ(b.keys().size(), 8);
}

// MB_ICONSTOP, MB_ICONEXCLAMATION and MB_ICONASTERISK are second names for the error, warning and
// information values, so the log shows one word for both spellings.
TEST_F(MessageBoxTest, IconNamesInTheLog) {
  const std::pair<uint32_t, const char*> icons[] = {{0, "none"},
                                                    {MB_ICONSTOP, "error"},
                                                    {MB_ICONQUESTION, "question"},
                                                    {MB_ICONEXCLAMATION, "warning"},
                                                    {MB_ICONASTERISK, "information"}};
  for (const auto& [style, name] : icons) ShowMessageBox(0, "t", "c", style);
  std::vector<QJsonObject> lines = LogLines(logPath_);
  ASSERT_EQ(lines.size(), std::size(icons));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["icon"].toString(), icons[i].second);
}

}  // namespace
