// The byte limit of the editor's edit fields: the rule of one edit (what
// goes in at the cursor, what stays), and the rule at work in a one-line and
// a multi-line field as a person types, pastes and commits from the input
// method.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

#include "edit_fields.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "typing.h"

using namespace tsly;

namespace {

std::string S(const std::string& utf8) { return qvn::Utf8ToSjisLossy(utf8); }

// A field written with its selection: "{" the anchor, "|" the cursor (the
// anchor is the cursor when "{" is left out).
struct Marked {
  std::string text;  // CP932
  size_t anchor, cursor;
};
Marked Parse(const std::string& utf8) {
  std::string plain;
  size_t anchor = std::string::npos, cursor = 0;
  for (char c : utf8) {
    if (c == '{') anchor = S(plain).size();
    else if (c == '|') cursor = S(plain).size();
    else plain.push_back(c);
  }
  return {S(plain), anchor == std::string::npos ? cursor : anchor, cursor};
}
// The text with "|" at the cursor, in UTF-8.
std::string Show(const std::string& sjis, size_t cursor) {
  return qvn::SjisToUtf8(sjis.substr(0, cursor)) + "|" + qvn::SjisToUtf8(sjis.substr(cursor));
}

TEST(FieldLimit, WhatGoesInIsTheLongestStartThatFitsAtTheCursor) {
  const struct Case {
    const char* what;
    const char* field;
    const char* inserted;
    size_t limit;
    const char* expected;  // with "|" at the cursor afterwards
    bool refused;
  } cases[] = {
      {"paste at the start (氏名)", "|山田太郎", "株式会社ABC123456789012XYZ", 31, "株式会社ABC123456789012|山田太郎", false},
      {"paste in the middle", "山田|太郎", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 31, "山田ABCDEFGHIJKLMNOPQRSTUVW|太郎", false},
      {"typing at the end", "山田太郎|", "一二三四五六七八九十一二", 31, "山田太郎一二三四五六七八九十一|", false},
      {"all of it fits", "A|Z", "あい", 31, "Aあい|Z", false},
      {"a selection goes out first", "山田{太郎|様", "次郎三郎四郎", 12, "山田次郎三|様", false},
      {"a selection made backwards", "山田|太郎{様", "次郎三郎四郎", 12, "山田次郎三|様", false},
      {"full-width one byte short", "|ABCDEFGHI", "あ", 10, "|ABCDEFGHI", true},
      {"full-width char at the boundary", "ABCDEFGH|", "あい", 11, "ABCDEFGHあ|", false},
      {"CR LF across the boundary", "AB|CD", "X\r\nY", 6, "ABX|CD", false},
      {"CR LF that fits", "AB|CD", "\r\nZ", 7, "AB\r\nZ|CD", false},
      {"only half a CR LF would fit", "AB|CD", "\r\n", 5, "AB|CD", true},
      {"nothing fits, the cursor stays", "AB|CDE", "F", 5, "AB|CDE", true},
      {"nothing fits a selection's room", "A{B|CDE", "あ", 5, "A{B|CDE", true},
      {"a selection deleted", "A{BC|D", "", 5, "A|D", false},
      {"the program's longer text keeps its length", "A{BC|DEFGH", "XYZ", 5, "AXY|DEFGH", false},
      {"the program's longer text does not grow", "ABCDEFGH|", "X", 5, "ABCDEFGH|", true},
  };
  for (const Case& c : cases) {
    const Marked f = Parse(c.field);
    const FieldEdit e = FitFieldEdit(f.text, f.anchor, f.cursor, S(c.inserted), c.limit);
    EXPECT_EQ(e.refused, c.refused) << c.what;
    if (c.refused) {
      // The text and the selection as they were.
      EXPECT_EQ(e.text, f.text) << c.what;
      EXPECT_EQ(e.cursor, f.cursor) << c.what;
      EXPECT_EQ(e.taken, 0u) << c.what;
      continue;
    }
    const Marked x = Parse(c.expected);
    EXPECT_EQ(Show(e.text, e.cursor), Show(x.text, x.cursor)) << c.what;
    EXPECT_LE(e.text.size(), std::max(c.limit, f.text.size())) << c.what;
  }
}

// ---- the rule in the fields ----

// A person's key with its text, as the keyboard or the input method gives it.
// Types the text key by key; a CR is the Return key.
void Type(QWidget* w, const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\r'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) QTest::keyClick(w, Qt::Key_Return);
    qvn::test::TypeText(w, lines[i]);
  }
}
void Paste(QWidget* w, const QString& text) {
  QApplication::clipboard()->setText(text);
  QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
}
void Home(QWidget* w) { QTest::keyClick(w, Qt::Key_Home); }

QString Text(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return qobject_cast<QPlainTextEdit*>(w)->toPlainText();
}
int Cursor(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->cursorPosition();
  return qobject_cast<QPlainTextEdit*>(w)->textCursor().position();
}

TEST(FieldLimit, OneLineAndMultiLineFieldsKeepTheirTextWhenInputDoesNotFit) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  enum class Input { Type, Paste, Commit };
  const struct Case {
    const char* what;
    bool multiLine;
    const char* start;  // typed first
    Input input;
    const char* added;  // at the start of the field
    size_t limit;
    const char* expected;
    int cursor;
  } cases[] = {
      {"paste (one line)", false, "山田太郎", Input::Paste, "株式会社ABC123456789012XYZ", 31, "株式会社ABC123456789012山田太郎", 19},
      {"paste (multi-line)", true, "山田太郎", Input::Paste, "株式会社ABC123456789012XYZ", 31, "株式会社ABC123456789012山田太郎", 19},
      {"full-width key one byte short (one line)", false, "ABCDEFGHI", Input::Type, "あ", 10, "ABCDEFGHI", 0},
      {"full-width key one byte short (multi-line)", true, "ABCDEFGHI", Input::Type, "あ", 10, "ABCDEFGHI", 0},
      {"input method (one line)", false, "ABCDEF", Input::Commit, "あいう", 10, "あいABCDEF", 2},
      {"input method (multi-line)", true, "ABCDEF", Input::Commit, "あいう", 10, "あいABCDEF", 2},
      {"a line break where one byte is left", true, "ABCDEFGHI", Input::Type, "\r", 10, "ABCDEFGHI", 0},
      {"a pasted line break that fits", true, "ABCDEF", Input::Paste, "X\nYZ", 10, "X\nYABCDEF", 3},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QWidget> field;
    if (c.multiLine) field = std::make_unique<QPlainTextEdit>();
    else field = std::make_unique<QLineEdit>();
    LimitFieldBytes(field.get(), c.limit);
    field->show();
    qvn::test::CommitText(field.get(), QString::fromUtf8(c.start));
    Home(field.get());
    const QString added = QString::fromUtf8(c.added);
    switch (c.input) {
      case Input::Type: Type(field.get(), added); break;
      case Input::Paste: Paste(field.get(), added); break;
      case Input::Commit: qvn::test::CommitText(field.get(), added); break;
    }
    EXPECT_EQ(Text(field.get()).toStdString(), c.expected) << c.what;
    EXPECT_EQ(Cursor(field.get()), c.cursor) << c.what;
    EXPECT_LE(FieldTextSjis(field.get()).size(), c.limit) << c.what;
  }
}

}  // namespace
