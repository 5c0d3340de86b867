/*
 * Reads RTF in one pass and collects its plain text as CP932 bytes. Run splits the input into
 * braces, control words and text; Control interprets what follows a backslash, Emit adds text, and
 * Unicode converts escapes. The current Group says whether text is skipped, and braces save and
 * restore it. The position, the count of fallback characters still to drop and a waiting high
 * surrogate are shared by the whole pass, so a Reader serves for one Run.
 */
#include "richtext.h"

#include <algorithm>
#include <array>
#include <vector>

#include "qvn/text/text.h"

namespace qvn::recordutil {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose text is no part of the document's text.
bool IsSkippedDestination(std::string_view word) {
  static constexpr std::array<std::string_view, 27> kSkipped = {
      "author",    "buptim",  "colortbl", "comment",   "creatim",  "doccomm",   "fonttbl",
      "footer",    "footerf", "footerl",  "footerr",   "footnote", "header",    "headerf",
      "headerl",   "headerr", "info",     "keywords",  "object",   "operator",  "pict",
      "printim",   "revtim",  "stylesheet", "subject", "title",    "listtable"};
  return std::find(kSkipped.begin(), kSkipped.end(), word) != kSkipped.end();
}

struct Group {
  bool skip = false;
  int fallback = 1;  // characters that follow a Unicode escape in this group (\ucN)
};

class Reader {
 public:
  explicit Reader(std::string_view rtf) : s_(rtf) {}

  std::string Run() {
    std::vector<Group> stack;
    Group g;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '{') {
        // g itself stays unchanged, so an inner group inherits skip and fallback, and its closing
        // brace undoes its own changes.
        stack.push_back(g);
        // A brace ends the fallback run, so an escape with too few fallback characters does not
        // swallow text beyond its group.
        pendingFallback_ = 0;
      } else if (c == '}') {
        // RtfToPlainText removes the first brace, so the one that matches it meets an empty stack;
        // anything after it is ignored.
        if (stack.empty()) break;  // the document's closing brace
        g = stack.back();
        stack.pop_back();
        pendingFallback_ = 0;
      } else if (c == '\\') {
        Control(g);
      } else if (c == '\r' || c == '\n') {
        // Line breaks of the RTF file are no text.
      } else {
        Emit(g, std::string(1, c));
      }
    }
    FlushSurrogate(g);
    return out_;
  }

 private:
  void Emit(const Group& g, const std::string& bytes) {
    // One call counts as one fallback character, even in a skipped group. Unicode appends to out_
    // directly, so an escape is not dropped as the fallback of the one before it.
    if (pendingFallback_ > 0) {
      --pendingFallback_;
      return;
    }
    if (!g.skip) out_ += bytes;
  }

  void Control(Group& g) {
    if (i_ >= s_.size()) return;
    const char c = s_[i_];
    if (!IsLetter(c)) {
      ++i_;
      switch (c) {
        case '\\': case '{': case '}': Emit(g, std::string(1, c)); break;
        case '\'': {
          const int hi = i_ < s_.size() ? HexValue(s_[i_]) : -1;
          const int lo = i_ + 1 < s_.size() ? HexValue(s_[i_ + 1]) : -1;
          // Without two hex digits nothing is consumed here, and the characters that follow are
          // read as ordinary input.
          if (hi < 0 || lo < 0) break;
          i_ += 2;
          // The byte goes out unconverted: "\'82" gives 8 * 16 + 2 = 130. A double-byte character
          // arrives as two such escapes, whose bytes join in out_.
          Emit(g, std::string(1, static_cast<char>(hi * 16 + lo)));
          break;
        }
        case '*': g.skip = true; break;  // a destination this reader need not know
        case '~': Emit(g, " "); break;
        case '_': Emit(g, "-"); break;
        default: break;  // "\-" and the like: nothing to show
      }
      return;
    }
    const size_t start = i_;
    while (i_ < s_.size() && IsLetter(s_[i_])) ++i_;
    const std::string_view word = s_.substr(start, i_ - start);
    bool hasParam = false;
    bool negative = false;
    long param = 0;
    // A hyphen counts as a sign only before a digit; in "\par-x" it stays text.
    if (i_ < s_.size() && s_[i_] == '-' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1])) {
      negative = true;
      ++i_;
    }
    while (i_ < s_.size() && IsDigit(s_[i_])) {
      hasParam = true;
      // Further digits are consumed but ignored once param reaches 1000000, which keeps it below
      // 10000000 and clear of overflow.
      if (param < 1000000) param = param * 10 + (s_[i_] - '0');
      ++i_;
    }
    if (negative) param = -param;
    if (i_ < s_.size() && s_[i_] == ' ') ++i_;  // the delimiter belongs to the word

    if (word == "par" || word == "line") {
      Emit(g, "\r\n");
    } else if (word == "tab") {
      Emit(g, "\t");
    } else if (word == "uc" && hasParam) {
      g.fallback = static_cast<int>(std::clamp<long>(param, 0, 16));
    } else if (word == "u" && hasParam) {
      // RTF writes the code unit as a signed 16-bit number: -10179 + 65536 = 55357, or 0xD83D, a
      // high surrogate.
      Unicode(g, static_cast<char16_t>(param < 0 ? param + 65536 : param));
      pendingFallback_ = g.fallback;
    } else if (IsSkippedDestination(word)) {
      g.skip = true;
    }
  }

  void Unicode(const Group& g, char16_t unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      FlushSurrogate(g);
      // Held back until its low half arrives, since the two convert only as a pair.
      highSurrogate_ = unit;
      return;
    }
    std::u16string text;
    if (unit >= 0xDC00 && unit < 0xE000) {
      // A low half with no high half before it adds nothing.
      if (!highSurrogate_) return;
      text = {highSurrogate_, unit};
      highSurrogate_ = 0;
    } else {
      FlushSurrogate(g);
      text = {unit};
    }
    if (g.skip) return;
    const auto sjis = Utf16ToSjis(text);
    out_ += sjis ? *sjis : std::string("?");
  }

  void FlushSurrogate(const Group& g) {
    if (highSurrogate_ && !g.skip) out_ += "?";
    highSurrogate_ = 0;
  }

  std::string_view s_;
  size_t i_ = 0;
  int pendingFallback_ = 0;
  char16_t highSurrogate_ = 0;
  std::string out_;
};

}  // namespace

std::string RtfToPlainText(std::string_view rtf) {
  // Input shorter than the prefix also fails this test and is returned unchanged.
  if (rtf.substr(0, 5) != "{\\rtf") return std::string(rtf);
  return Reader(rtf.substr(1)).Run();
}

}  // namespace qvn::recordutil
