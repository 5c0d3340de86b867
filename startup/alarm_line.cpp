/*
 * Packs an alarm request into one line of text and unpacks it again. Numbers have a fixed width
 * and each text follows its own length, so the texts may hold any characters without escaping.
 * Builder and parser have to name the five texts in the same order, since nothing in the line
 * tells them apart. The parser moves one position forward through the line and gives up at the
 * first mismatch.
 */
#include "alarm_line.h"

#include <array>
#include <cstdio>

namespace qvn::pavo {

namespace {

// Pads with zeros on the left: 42 in 4 digits becomes "002A". The width is a minimum, so a larger
// value would push later fields out of place.
void AppendHex(std::string& out, uint32_t value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  out += buf;
}

// Reads exactly `digits` hexadecimal digits at `at`.
std::optional<uint32_t> ReadHex(std::string_view line, size_t& at, size_t digits) {
  // The position never passes the end of the line, so this subtraction cannot wrap.
  if (line.size() - at < digits) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = line[at + i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else return std::nullopt;
    value = value << 4 | d;
  }
  at += digits;
  return value;
}

}  // namespace

AlarmLineResult BuildAlarmCommandLine(const AlarmRequest& r) {
  AlarmLineResult result;
  const std::array<const std::string*, 5> texts{&r.aviFile, &r.waveFile, &r.text1, &r.text2, &r.body};
  static constexpr const char* kNames[] = {"clip file name", "sound file name", "first line", "second line",
                                           "text"};
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i]->size() > kMaxAlarmText) {
      result.error = std::string("the alarm's ") + kNames[i] + " is longer than 65535 bytes";
      return result;
    }
  }
  std::string line;
  AppendHex(line, r.owner, 8);
  line += r.repeat ? '1' : '0';
  line += '0';
  // Owner 0x1234, repeat 5 and only text1 "Hi" give 00001234, 10, 0000, 0000, 0002Hi, 0000, 0000,
  // run together.
  for (const std::string* t : texts) {
    AppendHex(line, static_cast<uint32_t>(t->size()), 4);
    line += *t;
  }
  if (line.size() > kMaxAlarmLine) {
    result.error = "the alarm's command line is longer than 131071 bytes";
    return result;
  }
  result.line = std::move(line);
  return result;
}

std::optional<AlarmRequest> ParseAlarmCommandLine(std::string_view line) {
  AlarmRequest r;
  size_t at = 0;
  const auto owner = ReadHex(line, at, 8);
  const auto repeat = owner ? ReadHex(line, at, 1) : std::nullopt;
  if (!repeat || at >= line.size() || line[at] != '0') return std::nullopt;
  ++at;
  r.owner = *owner;
  r.repeat = *repeat ? 1 : 0;
  for (std::string* t : {&r.aviFile, &r.waveFile, &r.text1, &r.text2, &r.body}) {
    const auto length = ReadHex(line, at, 4);
    if (!length || line.size() - at < *length) return std::nullopt;
    t->assign(line.substr(at, *length));
    at += *length;
  }
  if (at != line.size()) return std::nullopt;
  return r;
}

}  // namespace qvn::pavo
