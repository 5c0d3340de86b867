// Typing in widget tests: text of any script, one character a key press, as
// a keyboard (or an input method committing character by character) sends
// it. QTest's key clicks take ASCII only.
#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QString>
#include <QWidget>

namespace qvn::test {

inline void TypeText(QWidget* w, const QString& text) {
  for (qsizetype i = 0; i < text.size();) {
    // A character beyond the BMP comes as one key press of both its halves.
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    const QString ch = text.mid(i, n);
    i += n;
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(w, &release);
  }
}

// Commits text as the input method does (a composed word taken whole).
inline void CommitText(QWidget* w, const QString& text) {
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(w, &commit);
}

// Types `typed` key by key, then inserts each of `pasted` as a paste does:
// the field's text after each step.
inline QStringList TypeThenPaste(QLineEdit* e, const QString& typed, const QStringList& pasted) {
  QStringList seen;
  TypeText(e, typed);
  seen << e->text();
  for (const QString& p : pasted) {
    e->insert(p);
    seen << e->text();
  }
  return seen;
}

}  // namespace qvn::test
