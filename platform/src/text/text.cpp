#include "qvn/text/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qvn {

namespace {

// glibc's "CP932" decodes 0x5C as U+005C and 0x7E as U+007E, which is what the
// system needs (paths use 0x5C as their separator). Its encoder also folds a
// few look-alikes onto CP932 codes; two of those land on ASCII: U+00A5 (yen)
// onto 0x5C and U+203E (overline) onto 0x7E. A yen sign in a file name must
// never turn into a separator, so those two count as having no CP932 form.
// The encoder also drops the plane-14 tag characters silently; nothing beyond
// the BMP has a CP932 form, so every supplementary character is refused.
constexpr const char* kCp932 = "CP932";
constexpr char32_t kReplacement = 0xFFFD;

bool HasNoSjisForm(char32_t cp) {
  return cp == 0x00A5 || cp == 0x203E || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF);
}

// One conversion descriptor per direction and thread (iconv_t is not
// thread-safe); reset before each use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      std::fprintf(stderr, "qvn: iconv cannot convert %s -> %s\n", from, to);
      std::abort();
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts one complete character; false when it has no form in the target.
  bool One(const char* in, size_t inLen, char* out, size_t outCap, size_t& outLen) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t il = inLen, ol = outCap;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
    outLen = outCap - ol;
    return true;
  }

 private:
  iconv_t cd_;
};

Converter& Decoder() {
  thread_local Converter c("UTF-32LE", kCp932);
  return c;
}
Converter& Encoder() {
  thread_local Converter c(kCp932, "UTF-32LE");
  return c;
}

bool IsTrailByte(uint8_t t) { return t >= 0x40 && t <= 0xFC && t != 0x7F; }

// Length of the character starting at s[i]: 2 for a lead byte followed by a
// trail byte, else 1. A lead byte before anything else stands alone, so the
// byte after it (perhaps a separator) is seen by every walk, as it is by the
// decoder.
size_t CharLen(std::string_view s, size_t i) {
  return (IsImgByte(s[i]) && i + 1 < s.size() && IsTrailByte(static_cast<uint8_t>(s[i + 1]))) ? 2
                                                                                                : 1;
}

// Decodes one CP932 character at s[i]; advances i.
char32_t DecodeSjisChar(std::string_view s, size_t& i) {
  const uint8_t b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  if (b >= 0xA1 && b <= 0xDF) {  // half-width katakana
    ++i;
    return 0xFF61 + (b - 0xA1);
  }
  if (!IsImgByte(b) || i + 1 >= s.size()) {
    ++i;
    return kReplacement;
  }
  if (CharLen(s, i) == 1) {
    // Not a trail byte: the lead byte alone is the bad character and the
    // next byte starts afresh (it may be an ASCII separator).
    ++i;
    return kReplacement;
  }
  i += 2;
  char out[8];
  size_t n = 0;
  if (!Decoder().One(s.data() + i - 2, 2, out, sizeof out, n) || n != 4) return kReplacement;
  char32_t cp;
  std::memcpy(&cp, out, 4);
  return cp;
}

// Encodes one code point; false when it has no CP932 form.
bool EncodeSjisChar(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return true;
  }
  if (HasNoSjisForm(cp)) return false;
  if (cp >= 0xFF61 && cp <= 0xFF9F) {
    out.push_back(static_cast<char>(0xA1 + (cp - 0xFF61)));
    return true;
  }
  char in[4];
  std::memcpy(in, &cp, 4);
  char buf[8];
  size_t n = 0;
  if (!Encoder().One(in, 4, buf, sizeof buf, n) || n == 0) return false;
  out.append(buf, n);
  return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one well-formed UTF-8 sequence at s[i] (advancing i); false for an
// ill-formed one (i then skips the bad lead byte and its continuation bytes).
bool DecodeUtf8Char(std::string_view s, size_t& i, char32_t& cp) {
  const uint8_t b = static_cast<uint8_t>(s[i]);
  size_t len;
  char32_t min;
  if (b < 0x80) {
    cp = b;
    ++i;
    return true;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    ++i;
    return false;
  }
  size_t k = 1;
  for (; k < len; ++k) {
    if (i + k >= s.size()) break;
    const uint8_t c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  i += k;
  if (k != len) return false;
  return cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Decodes one UTF-16 unit or surrogate pair; false for a lone surrogate.
bool DecodeUtf16Char(std::u16string_view s, size_t& i, char32_t& cp) {
  const char16_t u = s[i++];
  if (u < 0xD800 || u > 0xDFFF) {
    cp = u;
    return true;
  }
  if (u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i]) - 0xDC00);
    ++i;
    return true;
  }
  return false;
}

template <class View, class Decode>
std::optional<std::string> ToSjis(View in, Decode decode) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  char32_t cp;
  while (i < in.size()) {
    if (!decode(in, i, cp) || !EncodeSjisChar(cp, out)) return std::nullopt;
  }
  return out;
}

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  for (size_t i = 0; i < sjis.size();) AppendUtf8(DecodeSjisChar(sjis, i), out);
  return out;
}

std::u16string SjisToUtf16(std::string_view sjis) {
  std::u16string out;
  out.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size();) out.push_back(static_cast<char16_t>(DecodeSjisChar(sjis, i)));
  return out;  // CP932 decodes into the BMP only
}

std::optional<std::string> Utf8ToSjis(std::string_view utf8) { return ToSjis(utf8, DecodeUtf8Char); }

std::optional<std::string> Utf16ToSjis(std::u16string_view utf16) { return ToSjis(utf16, DecodeUtf16Char); }

std::string Utf8ToSjisLossy(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  char32_t cp;
  while (i < utf8.size()) {
    if (!DecodeUtf8Char(utf8, i, cp) || !EncodeSjisChar(cp, out)) out.push_back('?');
  }
  return out;
}

bool RoundTripsThroughSjis(std::string_view utf8) {
  std::optional<std::string> sjis = Utf8ToSjis(utf8);
  return sjis && SjisToUtf8(*sjis) == utf8;
}

const char* Sj(const char* utf8Literal) {
  // Never destroyed: the texts must outlive every static that points at them.
  static std::mutex* mu = new std::mutex;
  static auto* interned = new std::unordered_map<std::string, std::unique_ptr<const std::string>>;
  std::lock_guard<std::mutex> lock(*mu);
  auto it = interned->find(utf8Literal);
  if (it != interned->end()) return it->second->c_str();
  std::optional<std::string> sjis = Utf8ToSjis(utf8Literal);
  if (!sjis) {
    std::fprintf(stderr, "qvn: text literal has no CP932 form: %s\n", utf8Literal);
    std::abort();
  }
  auto stored = std::make_unique<const std::string>(std::move(*sjis));
  const char* result = stored->c_str();
  interned->emplace(utf8Literal, std::move(stored));
  return result;
}

size_t FitLength(std::string_view src, size_t fieldSize) {
  if (fieldSize == 0) return 0;
  const size_t room = fieldSize - 1;
  size_t i = 0;
  while (i < src.size()) {
    const size_t len = CharLen(src, i);
    if (i + len > room) break;
    i += len;
  }
  return i;
}

bool CopyToField(char* field, size_t fieldSize, std::string_view src) {
  if (fieldSize == 0) return false;
  const size_t n = FitLength(src, fieldSize);
  if (n) std::memmove(field, src.data(), n);
  field[n] = 0;
  return n == src.size();
}

size_t FieldLength(const char* field, size_t fieldSize) {
  const size_t n = strnlen(field, fieldSize);
  // A lead byte cut off from its trail byte is no character: leave it out,
  // so that appending to the text cannot fuse it with the next byte.
  std::string_view s(field, n);
  size_t i = 0;
  while (i < n) {
    if (IsImgByte(s[i]) && i + 1 >= n) return i;
    i += CharLen(s, i);
  }
  return n;
}

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Fold>
std::string FoldCase(std::string_view s, Fold fold) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    if (CharLen(out, i) == 2) {
      i += 2;
    } else {
      out[i] = fold(out[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string AsciiUpper(std::string_view s) { return FoldCase(s, UpperAscii); }
std::string AsciiLower(std::string_view s) { return FoldCase(s, LowerAscii); }

void AsciiUpperInPlace(char* s) {
  while (*s) {
    if (IsImgByte(*s) && IsTrailByte(static_cast<uint8_t>(s[1]))) {
      s += 2;
    } else {
      *s = UpperAscii(*s);
      ++s;
    }
  }
}

int CompareNoCase(std::string_view a, std::string_view b) {
  // While the folded texts agree, both have their lead bytes at the same
  // places (folding never touches a lead byte), so one walk serves both.
  const size_t n = std::min(a.size(), b.size());
  bool trail = false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t ca = static_cast<uint8_t>(a[i]), cb = static_cast<uint8_t>(b[i]);
    if (!trail) {
      ca = static_cast<uint8_t>(UpperAscii(static_cast<char>(ca)));
      cb = static_cast<uint8_t>(UpperAscii(static_cast<char>(cb)));
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    trail = !trail && CharLen(a, i) == 2;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

size_t FindByte(std::string_view s, char c, size_t from) {
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
    if (i >= from && s[i] == c) return i;
  }
  return std::string_view::npos;
}

size_t FindLastByte(std::string_view s, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
    if (s[i] == c) found = i;
  }
  return found;
}

bool IsTrailPosition(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  size_t j = 0;
  while (j < i) j += CharLen(s, j);
  return j != i;
}

}  // namespace qvn
