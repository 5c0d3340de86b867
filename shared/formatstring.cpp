#include "formatstring.h"

#include <vector>

namespace qvn::shared {

namespace {

// Lines of a text as a string list takes them: split at CR, LF or CR LF; a
// line break at the very end starts no further line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t p = 0;
  while (p < text.size()) {
    size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    lines.push_back(text.substr(start, p - start));
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
  return lines;
}

std::string ExpandPass(std::string_view text, char quote, const DateTimeParts& when) {
  std::string out;
  for (std::string_view line : SplitLines(text)) {
    std::string wrapped;
    wrapped.reserve(line.size() + 2);
    wrapped += quote;
    wrapped += line;
    wrapped += quote;
    out += FormatDateTime(wrapped, when);
    out += "\r\n";
  }
  return out;
}

}  // namespace

std::string ExpandDateTemplate(std::string_view text, const DateTimeParts& now, int32_t days) {
  const std::string first = ExpandPass(text, '\'', now);
  return ExpandPass(first, '"', AddDays(now, days));
}

}  // namespace qvn::shared
