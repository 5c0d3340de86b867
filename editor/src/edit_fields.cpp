#include "edit_fields.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QByteArray>
#include <QVariant>
#include <algorithm>

#include "qvn/text/text.h"

namespace tsly {

namespace {

std::string ToSjis(const QString& text) { return qvn::Utf8ToSjisLossy(text.toStdString()); }
QString FromSjis(std::string_view sjis) { return QString::fromStdString(qvn::SjisToUtf8(sjis)); }

// LF to CR LF (a lone CR stays as it is).
std::string WithCrLf(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string CutSjis(std::string_view sjis, size_t limit) {
  return std::string(sjis.substr(0, qvn::FitLength(sjis, limit + 1)));
}

std::string FieldTextSjis(const QWidget* field) {
  if (auto* e = qobject_cast<const QLineEdit*>(field)) return ToSjis(e->text());
  if (auto* p = qobject_cast<const QPlainTextEdit*>(field)) return WithCrLf(ToSjis(p->toPlainText()));
  return {};
}

namespace {

// Set while the program puts text into a field: the byte limit is the
// user's, and the program's text (a record's field) is kept as it is.
constexpr const char* kProgramSetting = "tslyProgramSetting";
// The field's text (CP932) when last accepted; held by limited fields only.
constexpr const char* kAcceptedText = "tslyAcceptedText";

void Accept(QWidget* field, const std::string& sjis) {
  field->setProperty(kAcceptedText, QByteArray(sjis.data(), static_cast<qsizetype>(sjis.size())));
}

}  // namespace

void SetFieldTextSjis(QWidget* field, std::string_view sjis) {
  QString text = FromSjis(sjis);
  field->setProperty(kProgramSetting, true);
  if (auto* e = qobject_cast<QLineEdit*>(field)) {
    e->setText(text);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(field)) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    p->setPlainText(text);
  }
  field->setProperty(kProgramSetting, QVariant());
  if (field->property(kAcceptedText).isValid()) Accept(field, FieldTextSjis(field));
}

void LimitFieldBytes(QWidget* field, size_t limit) {
  Accept(field, FieldTextSjis(field));
  auto hold = [field, limit] {
    if (field->property(kProgramSetting).toBool()) return;
    const std::string text = FieldTextSjis(field);
    const QByteArray accepted = field->property(kAcceptedText).toByteArray();
    const size_t before = static_cast<size_t>(accepted.size());
    // Within the limit, or not grown (an edit of a longer text the program
    // set): taken as it is.
    if (text.size() <= limit || text.size() <= before) {
      Accept(field, text);
      return;
    }
    if (before >= limit) {
      // Full already (the program's text may be longer than the limit):
      // the insertion is refused and the text stays whole.
      int cursor = 0;
      if (auto* e = qobject_cast<QLineEdit*>(field)) cursor = e->cursorPosition();
      SetFieldTextSjis(field, std::string_view(accepted.constData(), before));
      if (auto* e = qobject_cast<QLineEdit*>(field)) e->setCursorPosition(std::min(cursor, int(e->text().size())));
      if (auto* p = qobject_cast<QPlainTextEdit*>(field)) p->moveCursor(QTextCursor::End);
      return;
    }
    std::string cut = CutSjis(text, limit);
    if (!cut.empty() && cut.back() == '\r') cut.pop_back();  // never half a line end
    SetFieldTextSjis(field, cut);
    if (auto* p = qobject_cast<QPlainTextEdit*>(field)) p->moveCursor(QTextCursor::End);
  };
  if (auto* e = qobject_cast<QLineEdit*>(field)) {
    QObject::connect(e, &QLineEdit::textChanged, e, hold);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(field)) {
    QObject::connect(p, &QPlainTextEdit::textChanged, p, hold);
  }
}

}  // namespace tsly
