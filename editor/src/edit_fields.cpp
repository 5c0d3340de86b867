#include "edit_fields.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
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

FieldEdit FitFieldEdit(std::string_view text, size_t anchor, size_t cursor, std::string_view inserted, size_t limit) {
  const size_t from = std::min({anchor, cursor, text.size()});
  const size_t to = std::min(std::max(anchor, cursor), text.size());
  const size_t kept = text.size() - (to - from);
  // The program's longer text keeps its length; the user's text stays
  // within the limit.
  const size_t room = std::max(limit, text.size()) - kept;
  size_t take = qvn::FitLength(inserted, room + 1);
  if (take > 0 && take < inserted.size() && inserted[take - 1] == '\r' && inserted[take] == '\n') --take;
  FieldEdit edit;
  if (take == 0 && !inserted.empty()) {
    edit.text = std::string(text);
    edit.cursor = cursor;
    edit.refused = true;
    return edit;
  }
  edit.text.reserve(kept + take);
  edit.text.append(text.substr(0, from)).append(inserted.substr(0, take)).append(text.substr(to));
  edit.cursor = from + take;
  edit.taken = take;
  return edit;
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
// The field's text when last accepted and its selection then (anchor and
// cursor, in characters of the text); held by limited fields only.
constexpr const char* kAcceptedText = "tslyAcceptedText";
constexpr const char* kAcceptedAnchor = "tslyAcceptedAnchor";
constexpr const char* kAcceptedCursor = "tslyAcceptedCursor";

QString ShownText(const QWidget* field) {
  if (auto* e = qobject_cast<const QLineEdit*>(field)) return e->text();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(field)) return p->toPlainText();
  return {};
}

// CP932 with CR LF line ends, as FieldTextSjis gives the field's text.
std::string SjisOf(const QString& text) { return WithCrLf(ToSjis(text)); }

struct Selection {
  int anchor = 0, cursor = 0;
};

Selection SelectionOf(const QWidget* field) {
  if (auto* e = qobject_cast<const QLineEdit*>(field)) {
    const int c = e->cursorPosition();
    if (!e->hasSelectedText()) return {c, c};
    const int s = e->selectionStart(), end = s + e->selectionLength();
    return {c == s ? end : s, c};
  }
  if (auto* p = qobject_cast<const QPlainTextEdit*>(field)) {
    const QTextCursor t = p->textCursor();
    return {t.anchor(), t.position()};
  }
  return {};
}

void Select(QWidget* field, Selection sel) {
  if (auto* e = qobject_cast<QLineEdit*>(field)) {
    if (sel.anchor == sel.cursor) e->setCursorPosition(sel.cursor);
    else e->setSelection(sel.anchor, sel.cursor - sel.anchor);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(field)) {
    QTextCursor t = p->textCursor();
    t.setPosition(sel.anchor);
    t.setPosition(sel.cursor, QTextCursor::KeepAnchor);
    p->setTextCursor(t);
  }
}

// Remembers the field's text and selection as accepted.
void Accept(QWidget* field) {
  const Selection sel = SelectionOf(field);
  field->setProperty(kAcceptedText, ShownText(field));
  field->setProperty(kAcceptedAnchor, sel.anchor);
  field->setProperty(kAcceptedCursor, sel.cursor);
}

// Shows the text (the field's own form) as the program's, then the selection.
void Show(QWidget* field, const QString& text, Selection sel) {
  field->setProperty(kProgramSetting, true);
  if (auto* e = qobject_cast<QLineEdit*>(field)) e->setText(text);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(field)) p->setPlainText(text);
  field->setProperty(kProgramSetting, QVariant());
  Select(field, sel);
}

// The number of characters (UTF-16 units) at the start of `text` whose
// CP932 form is `bytes` long.
int UnitsOfBytes(const QString& text, size_t bytes) {
  size_t sum = 0;
  int i = 0;
  while (i < text.size() && sum < bytes) {
    const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    sum += SjisOf(text.mid(i, n)).size();
    i += n;
  }
  return i;
}

// What an edit changed: the old text's range [from, to) became `inserted`.
struct Change {
  int from, to;
  QString inserted;
};

// The edit that turned `before` into `after`. Typing, pasting and the input
// method replace the selection there was; anything else (a drop elsewhere)
// is taken as the span between the texts' common start and end.
Change ChangeBetween(const QString& before, Selection sel, const QString& after) {
  const int from = std::min(sel.anchor, sel.cursor), to = std::max(sel.anchor, sel.cursor);
  const int tail = int(before.size()) - to;
  if (from >= 0 && tail >= 0 && after.size() - tail >= from && after.startsWith(before.left(from)) &&
      after.endsWith(before.mid(to)))
    return {from, to, after.mid(from, after.size() - tail - from)};
  int head = 0;
  const int shorter = int(std::min(before.size(), after.size()));
  while (head < shorter && before.at(head) == after.at(head)) ++head;
  int end = 0;
  while (end < shorter - head && before.at(before.size() - 1 - end) == after.at(after.size() - 1 - end)) ++end;
  return {head, int(before.size()) - end, after.mid(head, after.size() - end - head)};
}

// After an edit that took the field past its limit: the edit again by the
// rule, from the text and selection accepted before it.
void Refit(QWidget* field, size_t limit) {
  const QString before = field->property(kAcceptedText).toString();
  const Selection was{field->property(kAcceptedAnchor).toInt(), field->property(kAcceptedCursor).toInt()};
  const Change change = ChangeBetween(before, was, ShownText(field));
  const std::string sjis = SjisOf(before);
  const size_t from = SjisOf(before.left(change.from)).size(), to = SjisOf(before.left(change.to)).size();
  const FieldEdit edit = FitFieldEdit(sjis, from, to, SjisOf(change.inserted), limit);
  if (edit.refused) {
    Show(field, before, was);
    return;
  }
  const int taken = UnitsOfBytes(change.inserted, edit.taken);
  Show(field, before.left(change.from) + change.inserted.left(taken) + before.mid(change.to),
       Selection{change.from + taken, change.from + taken});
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
  if (field->property(kAcceptedText).isValid()) Accept(field);
}

void LimitFieldBytes(QWidget* field, size_t limit) {
  Accept(field);
  auto hold = [field, limit] {
    if (field->property(kProgramSetting).toBool()) return;
    const size_t before = SjisOf(field->property(kAcceptedText).toString()).size();
    // Within the limit, or no longer than before (an edit of a longer text
    // the program set): taken as it is.
    if (const size_t now = FieldTextSjis(field).size(); now > std::max(limit, before)) Refit(field, limit);
    Accept(field);
  };
  // The selection an edit starts from: remembered while the text is the
  // accepted one (an edit's own cursor move comes with the changed text).
  auto follow = [field] {
    if (field->property(kProgramSetting).toBool()) return;
    if (ShownText(field) == field->property(kAcceptedText).toString()) Accept(field);
  };
  if (auto* e = qobject_cast<QLineEdit*>(field)) {
    QObject::connect(e, &QLineEdit::textChanged, e, hold);
    QObject::connect(e, &QLineEdit::cursorPositionChanged, e, follow);
    QObject::connect(e, &QLineEdit::selectionChanged, e, follow);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(field)) {
    QObject::connect(p, &QPlainTextEdit::textChanged, p, hold);
    QObject::connect(p, &QPlainTextEdit::cursorPositionChanged, p, follow);
    QObject::connect(p, &QPlainTextEdit::selectionChanged, p, follow);
  }
}

}  // namespace tsly
