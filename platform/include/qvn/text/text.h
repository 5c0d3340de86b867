// Text of the system: Shift-JIS (code page 932) bytes everywhere inside.
// Conversions happen only at the boundaries (Qt, fonts, file-system names).
// Every cut, case change and separator search here is double-byte aware:
// a trail byte may be 0x5C ('\\') or an ASCII letter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

// Lead byte of a double-byte CP932 character (0x81-0x9F, 0xE0-0xFC).
constexpr bool IsImgByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsImgByte(char c) { return IsImgByte(static_cast<uint8_t>(c)); }

// CP932 -> UTF-8 / UTF-16. Bytes that do not decode become U+FFFD; never fails.
QVN_EXPORT std::string SjisToUtf8(std::string_view sjis);
QVN_EXPORT std::u16string SjisToUtf16(std::string_view sjis);
// UTF-8 / UTF-16 -> CP932; nullopt when a character has no CP932 form or the
// input is not well formed.
QVN_EXPORT std::optional<std::string> Utf8ToSjis(std::string_view utf8);
QVN_EXPORT std::optional<std::string> Utf16ToSjis(std::u16string_view utf16);
// Lossy forms for display paths: unconvertible characters become '?'.
QVN_EXPORT std::string Utf8ToSjisLossy(std::string_view utf8);

// True when the name converts UTF-8 -> CP932 -> UTF-8 byte for byte
// (the rule for listing a file name inside the system).
QVN_EXPORT bool RoundTripsThroughSjis(std::string_view utf8);

// The CP932 form of a text literal written in UTF-8 in the source
// (Sj("ﾛｰｳﾞｪｸｽ")). The result lives as long as the process. A literal with no
// CP932 form is a programming error and aborts.
QVN_EXPORT const char* Sj(const char* utf8Literal);
inline std::string SjStr(const char* utf8Literal) { return Sj(utf8Literal); }

// Length of src that fits into a field of fieldSize bytes with its
// terminating zero, never ending inside a double-byte character.
QVN_EXPORT size_t FitLength(std::string_view src, size_t fieldSize);
// Copies src into a fixed field (cut to fit, zero-terminated; a fieldSize of 0
// writes nothing). Returns true when the whole text fitted.
QVN_EXPORT bool CopyToField(char* field, size_t fieldSize, std::string_view src);
// Length of a zero-terminated text inside a field of at most fieldSize bytes.
QVN_EXPORT size_t FieldLength(const char* field, size_t fieldSize);
inline std::string FieldText(const char* field, size_t fieldSize) {
  return std::string(field, FieldLength(field, fieldSize));
}

// ASCII-only case changes that leave double-byte characters (and their trail
// bytes) alone.
QVN_EXPORT std::string AsciiUpper(std::string_view s);
QVN_EXPORT std::string AsciiLower(std::string_view s);
QVN_EXPORT void AsciiUpperInPlace(char* s);  // zero-terminated
QVN_EXPORT int CompareNoCase(std::string_view a, std::string_view b);  // <0, 0, >0 after AsciiUpper
inline bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

// Double-byte-aware search for a single-byte character (a separator or a
// backslash); trail bytes never match. npos when absent.
QVN_EXPORT size_t FindByte(std::string_view s, char c, size_t from = 0);
QVN_EXPORT size_t FindLastByte(std::string_view s, char c);

// True when position i of s is the trail byte of a double-byte character.
QVN_EXPORT bool IsTrailPosition(std::string_view s, size_t i);

}  // namespace qvn
