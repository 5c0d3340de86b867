// Edit fields of the editor's sheets as the system sees them: CP932 text
// with CR LF line ends, and a limit in CP932 bytes enforced on entry (a
// field never takes more bytes than its limit; a cut never splits a
// double-byte character).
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
// Shows CP932 text (CR LF or LF line ends) in the field.
void SetFieldTextSjis(QWidget* field, std::string_view sjis);
// Holds the field to `limit` CP932 bytes from now on.
void LimitFieldBytes(QWidget* field, size_t limit);
// The longest start of the text of at most `limit` CP932 bytes.
std::string CutSjis(std::string_view sjis, size_t limit);

}  // namespace tsly
