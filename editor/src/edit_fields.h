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
// Holds what the user enters into the field to `limit` CP932 bytes from now
// on; a longer text the program set stays whole (more is refused).
void LimitFieldBytes(QWidget* field, size_t limit);
// The longest start of the text of at most `limit` CP932 bytes.
std::string CutSjis(std::string_view sjis, size_t limit);

}  // namespace tsly
