// The plain text of a memo's rich text (RTF): what a rich edit control gives
// when RTF is streamed in and plain text out.
#pragma once

#include <string>
#include <string_view>

namespace qvn::recordutil {

// Groups, paragraphs ("\r\n"), tabs, hex escapes (bytes of CP932 text) and
// Unicode escapes (converted to CP932, "?" when that has no such character,
// the fallback characters that follow skipped) are read; destinations that
// hold no text (font and colour tables, style sheets, pictures, "\*"
// groups ...) are skipped. A text that is no RTF is returned as it is.
std::string RtfToPlainText(std::string_view rtf);

}  // namespace qvn::recordutil
