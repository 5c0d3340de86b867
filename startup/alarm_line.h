// The command line that hands an alarm to the alarm display program: the
// fields follow each other without separators, hexadecimal digits upper-case.
//
//   owner     8 digits
//   repeat    1 digit, 0 or 1
//   in-process flag "0"
//   clip, sound, first line, second line, body: each 4 digits of length in
//             bytes, then its CP932 bytes as they are
//
// Every text is under 0x10000 bytes, so its length always takes four digits
// and the line reads back unambiguously; the whole line (one argument of the
// started program) stays under the system's 131072-byte argument limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::pavo {

struct AlarmRequest {
  uint32_t owner = 0;
  int32_t repeat = 0;  // the clip repeats while nonzero
  std::string aviFile, waveFile, text1, text2, body;
};

// Largest text of one field and largest line (with its terminating zero
// counted: the limit is the kernel's for one argument).
constexpr size_t kMaxAlarmText = 0xFFFF;
constexpr size_t kMaxAlarmLine = 131071;

// The line for a request (repeat normalised to 0 or 1); an error text when a
// text or the whole line is too long.
struct AlarmLineResult {
  std::optional<std::string> line;
  std::string error;
};
AlarmLineResult BuildAlarmCommandLine(const AlarmRequest& request);

// Reads a line back; nullopt when it is not one: a field missing, a length
// that runs past the end, bytes left over, or an in-process flag other than 0.
std::optional<AlarmRequest> ParseAlarmCommandLine(std::string_view line);

}  // namespace qvn::pavo
