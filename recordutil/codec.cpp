/*
 * Turns bytes into printable text and back, in memory or for whole files. ConvertFile reads the
 * source completely, runs one of the two converters over it and only then turns to the
 * destination. The converters work in fixed groups, three bytes against four characters, and
 * finish a short last group after the loop. The character codes are computed rather than looked
 * up, so EncodeChar and DecodeChar must stay exact inverses. Progress runs from one given position
 * to another, which lets a caller give the job its share of a bar.
 */
#include "codec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/system/regular_file.h"

namespace qvn::recordutil {

namespace {

// Values 0-5 are "0"-"5", 6-31 "A"-"Z", 32-37 "6"-";", 38-63 "a"-"z".
char EncodeChar(uint8_t v) {
  if (v < 6) return static_cast<char>('0' + v);
  if (v < 32) return static_cast<char>('A' + v - 6);
  if (v < 38) return static_cast<char>('6' + v - 32);
  return static_cast<char>('a' + v - 38);
}

// Undoes EncodeChar: 'A' is 65 - 59 = 6, 'a' is 97 - 59 = 38 and '6' is 54 - 22 = 32. Other
// characters are not reported; they take the last formula.
int32_t DecodeChar(char c) {
  const auto u = static_cast<uint8_t>(c);
  if (u >= '0' && u <= '5') return u - '0';
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) return u - 59;
  return u - 22;
}

// from + (to - from) * floor(100 k / n) / 100, truncating toward zero.
int32_t Position(int32_t from, int32_t to, int64_t k, int64_t n) {
  // An empty input counts as 0 percent, which avoids dividing by zero. From 0 to 50, item 1 of 3
  // is 33 percent and gives position 16.
  const int64_t percent = n > 0 ? 100 * k / n : 0;
  return static_cast<int32_t>(from + (static_cast<int64_t>(to) - from) * percent / 100);
}

void Tell(const ProgressSink& bar, int32_t pos) {
  if (bar) bar(pos);
}

// Folder part of a native path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rights that count are those of the folder, since the temporary file is created and renamed
// there.
bool CanCreate(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return false;
  return access(FolderOf(path).c_str(), W_OK | X_OK) == 0;
}

}  // namespace

int32_t Encode3To4(const uint8_t* src, char* dst, int32_t n, const ProgressSink& bar, int32_t from, int32_t to) {
  int32_t written = 0;
  uint8_t group[3] = {0, 0, 0};
  int32_t pos = from;
  for (int64_t k = 1; k <= n; ++k) {
    Tell(bar, pos);
    const int slot = static_cast<int>((k - 1) % 3);
    group[slot] = src[k - 1];
    if (slot == 2) {
      dst[written++] = EncodeChar(group[0] & 63);
      dst[written++] = EncodeChar(group[1] & 63);
      dst[written++] = EncodeChar(group[2] & 63);
      // The fourth character collects the top two bits of each byte. Bytes FF 00 41 give z, 0, 1
      // and then 3 << 4 | 0 << 2 | 1 = 49, which is l.
      dst[written++] = EncodeChar(static_cast<uint8_t>((group[0] >> 6) << 4 | (group[1] >> 6) << 2 | group[2] >> 6));
    }
    pos = Position(from, to, k, n);
  }
  // A tail of one or two bytes becomes two or three characters, the top bits last, so the text's
  // length alone tells the decoder how many bytes remain.
  const int rest = n > 0 ? n % 3 : 0;
  if (rest == 1) {
    dst[written++] = EncodeChar(group[0] & 63);
    dst[written++] = EncodeChar(static_cast<uint8_t>((group[0] >> 6) << 4));
  } else if (rest == 2) {
    dst[written++] = EncodeChar(group[0] & 63);
    dst[written++] = EncodeChar(group[1] & 63);
    dst[written++] = EncodeChar(static_cast<uint8_t>((group[0] >> 6) << 4 | (group[1] >> 6) << 2));
  }
  Tell(bar, to);
  return written;
}

int32_t Decode4To3(const char* src, uint8_t* dst, int32_t n, const ProgressSink& bar, int32_t from, int32_t to) {
  int32_t written = 0;
  int32_t w[4] = {0, 0, 0, 0};
  int32_t pos = from;
  for (int64_t k = 1; k <= n; ++k) {
    Tell(bar, pos);
    const int slot = static_cast<int>((k - 1) % 4);
    w[slot] = DecodeChar(src[k - 1]);
    if (slot == 3) {
      dst[written++] = static_cast<uint8_t>(w[0] | (w[3] & 0x30) << 2);
      dst[written++] = static_cast<uint8_t>(w[1] | (w[3] & 0x0C) << 4);
      dst[written++] = static_cast<uint8_t>(w[2] | (w[3] & 3) << 6);
    }
    // Lags one step behind the encoder: four characters from 0 to 100 report 0, 0, 25, 50, 100.
    pos = Position(from, to, k - 1, n);
  }
  // A single left-over character holds no whole byte and is dropped; the encoder never produces
  // one.
  const int rest = n > 0 ? n % 4 : 0;
  if (rest == 2) {
    dst[written++] = static_cast<uint8_t>(w[0] | (w[1] & 0x30) << 2);  // w0, w3
  } else if (rest == 3) {
    dst[written++] = static_cast<uint8_t>(w[0] | (w[2] & 0x30) << 2);  // w0, w1, w3
    dst[written++] = static_cast<uint8_t>(w[1] | (w[2] & 0x0C) << 4);
  }
  Tell(bar, to);
  return written;
}

int32_t ConvertFile(const std::string& source, const std::string& destination, bool encode, const ProgressSink& bar,
                    int32_t from, int32_t to) {
  // Only a regular file is a source: a pipe or a device would hold the call.
  struct stat st{};
  const int fd = OpenRegularFile(source, &st);
  if (fd < 0) return kCodecSourceNotOpened;
  // The output block (size * 4 / 3 + 2) must fit in one global block: a
  // larger source is refused before it is read.
  constexpr uint64_t kMaxSource = (uint64_t{kGlobalMaxBytes} - 2) * 3 / 4;
  std::string input;
  std::string output;
  int32_t failure = kCodecDone;
  try {
    if (static_cast<uint64_t>(st.st_size) > kMaxSource) {
      failure = kCodecNoMemory;
    } else {
      input.reserve(static_cast<size_t>(st.st_size));
      if (!ReadToEnd(fd, input, kMaxSource)) failure = kCodecSourceNotRead;
    }
  } catch (const std::bad_alloc&) {
    failure = kCodecNoMemory;
  }
  // Failures are only noted above, so the descriptor is closed here on each of those paths.
  close(fd);
  if (failure != kCodecDone) return failure;
  try {
    // Sized for encoding, the longer direction: 5 bytes need 7 characters and get 5 * 4 / 3 + 2 =
    // 8.
    output.resize(input.size() * 4 / 3 + 2);
  } catch (const std::bad_alloc&) {
    return kCodecNoMemory;
  }
  const auto n = static_cast<int32_t>(input.size());
  const int32_t written =
      encode ? Encode3To4(reinterpret_cast<const uint8_t*>(input.data()), output.data(), n, bar, from, to)
             : Decode4To3(input.data(), reinterpret_cast<uint8_t*>(output.data()), n, bar, from, to);
  output.resize(static_cast<size_t>(written));
  // Checked apart from the write so that a destination that cannot be created has its own result
  // code.
  if (!CanCreate(destination)) return kCodecDestinationNotCreated;
  if (!WriteFileAtomically(destination, output)) return kCodecDestinationNotWritten;
  return kCodecDone;
}

}  // namespace qvn::recordutil
