#include "edit_fields.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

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

void SetFieldTextSjis(QWidget* field, std::string_view sjis) {
  QString text = FromSjis(sjis);
  if (auto* e = qobject_cast<QLineEdit*>(field)) {
    e->setText(text);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(field)) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    p->setPlainText(text);
  }
}

void LimitFieldBytes(QWidget* field, size_t limit) {
  auto hold = [field, limit] {
    const std::string text = FieldTextSjis(field);
    if (text.size() <= limit) return;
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
