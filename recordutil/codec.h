// The text codec: any bytes as printable text, four characters for every
// three bytes, and back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qvn::recordutil {

// Told each progress position (nothing when empty).
using ProgressSink = std::function<void(int32_t)>;

// Encodes n bytes; returns the number of characters written (no zero).
// dst holds at least n * 4 / 3 + 3 characters.
int32_t Encode3To4(const uint8_t* src, char* dst, int32_t n, const ProgressSink& bar, int32_t from, int32_t to);
// Decodes n characters; returns the number of bytes written.
// dst holds at least n * 3 / 4 + 2 bytes.
int32_t Decode4To3(const char* src, uint8_t* dst, int32_t n, const ProgressSink& bar, int32_t from, int32_t to);

// Result codes of the file forms.
enum FileCodecResult : int32_t {
  kCodecDone = 0,
  kCodecDestinationNotCreated = 10,
  kCodecSourceNotOpened = 11,
  kCodecSourceNotRead = 20,
  kCodecNoMemory = 30,
  kCodecDestinationNotWritten = 40,
};

// Converts a whole file into a new one (native paths), written under a
// temporary name and renamed, so a failure leaves no partial destination.
int32_t ConvertFile(const std::string& source, const std::string& destination, bool encode, const ProgressSink& bar,
                    int32_t from, int32_t to);

}  // namespace qvn::recordutil
