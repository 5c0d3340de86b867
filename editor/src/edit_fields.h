// Edit fields of the editor's sheets as the system sees them: CP932 text
// with CR LF line ends, and a limit in CP932 bytes on what the user enters
// (text the program sets is kept whole; a cut never splits a double-byte
// character).
#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace tsly {

// The text of a QLineEdit or QPlainTextEdit in CP932 (lines end at CR LF).
std::string FieldTextSjis(const QWidget* field);
// Shows CP932 text (CR LF or LF line ends) in the field. The program's
// text is not cut to the field's byte limit (the caller keeps it within its
// record's width).
void SetFieldTextSjis(QWidget* field, std::string_view sjis);
// Holds what the user enters into the field (typed, pasted, dropped or
// committed by the input method) to `limit` CP932 bytes from now on, by the
// rule of FitFieldEdit; a longer text the program set stays whole.
void LimitFieldBytes(QWidget* field, size_t limit);
// The longest start of the text of at most `limit` CP932 bytes.
std::string CutSjis(std::string_view sjis, size_t limit);

// One edit of a field held to `limit` CP932 bytes (texts in CP932 with CR LF
// line ends, positions in bytes): what lies between `anchor` and `cursor`
// (a selection, or nothing) goes out first, then the longest start of
// `inserted` that fits the room left goes in at that place, cut on a
// character boundary and never between CR and LF. Text outside the edited
// range is never cut; a text longer than the limit (set by the program)
// may keep its length but not grow. When nothing of a non-empty insertion
// fits, text and cursor stay as they were (`refused`).
struct FieldEdit {
  std::string text;
  size_t cursor = 0;  // after what went in
  size_t taken = 0;   // bytes of `inserted` that went in
  bool refused = false;
};
FieldEdit FitFieldEdit(std::string_view text, size_t anchor, size_t cursor, std::string_view inserted, size_t limit);

}  // namespace tsly
