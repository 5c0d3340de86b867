/*
 * Runs one acquisition from sane_init to sane_exit. AcquirePages opens the source and starts the
 * first frame of each page, ReadPage reads that frame and starts the ones after it, and the
 * PageAssembler they fill gives the bytes that StorePage writes. The session is declared before
 * the device, so on every return the handle is closed before sane_exit runs. Once a page is
 * stored, a later device failure still ends in kPagesStored, but a failure to store always ends in
 * kStoreFailed.
 */
#include "acquire.h"

#include <sane/saneopts.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrin {

namespace {

// A document feeder gives many pages; anything else one page a start.
constexpr int kMaxPages = 1000;
// More data than a frame of the largest picture could hold is a device fault.
constexpr uint64_t kMaxFrameBytes = uint64_t{16384} * 16384 * 6;

void Say(const std::string& text) { std::fprintf(stderr, "Kestrin: %s\n", text.c_str()); }

// Pairs sane_exit with a sane_init that succeeded. Copies are forbidden because a second
// destructor would call sane_exit again.
class SaneSession {
 public:
  SaneSession() { ok_ = sane_init(nullptr, nullptr) == SANE_STATUS_GOOD; }
  ~SaneSession() {
    if (ok_) sane_exit();
  }
  SaneSession(const SaneSession&) = delete;
  SaneSession& operator=(const SaneSession&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  bool ok_ = false;
};

// Owns an open handle. The cancel before the close ends a scan still under way when AcquirePages
// returns early.
class Device {
 public:
  explicit Device(SANE_Handle h) : h_(h) {}
  ~Device() {
    sane_cancel(h_);
    sane_close(h_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  SANE_Handle get() const { return h_; }

 private:
  SANE_Handle h_;
};

// The name of the first device SANE finds; "" when there is none.
std::string FirstDevice() {
  // The list belongs to SANE, so the name is returned as a copy.
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list || !list[0] || !list[0]->name) return {};
  return list[0]->name;
}

bool Contains(const std::string& text, const char* word) {
  // Adding the word's length to i, not subtracting it from the size, keeps a short text from
  // wrapping around: "ADF" against "feeder" gives 0 + 6 <= 3, and the loop never runs.
  for (size_t i = 0; i + std::strlen(word) <= text.size(); ++i) {
    if (strncasecmp(text.c_str() + i, word, std::strlen(word)) == 0) return true;
  }
  return false;
}

// True when the device's scan source is a document feeder.
bool FeedsDocuments(SANE_Handle h) {
  // Option 0 holds the number of options, itself included, so the search runs from 1 to n - 1.
  const SANE_Option_Descriptor* count = sane_get_option_descriptor(h, 0);
  SANE_Int n = 0;
  if (!count || sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &n, nullptr) != SANE_STATUS_GOOD) return false;
  for (SANE_Int i = 1; i < n; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d || !d->name || std::strcmp(d->name, SANE_NAME_SCAN_SOURCE) != 0) continue;
    if (d->type != SANE_TYPE_STRING || d->size <= 0 || !SANE_OPTION_IS_ACTIVE(d->cap)) return false;
    // The extra zero byte ends the string even when the value fills all d->size bytes.
    std::vector<char> value(static_cast<size_t>(d->size) + 1, 0);
    if (sane_control_option(h, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD) return false;
    const std::string source(value.data());
    return Contains(source, "adf") || Contains(source, "feeder");
  }
  return false;
}

// Reads one frame to its end.
bool ReadFrame(SANE_Handle h, std::vector<uint8_t>& data, std::string& error) {
  data.clear();
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    SANE_Int got = 0;
    const SANE_Status s = sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
    if (s == SANE_STATUS_EOF) return true;
    if (s != SANE_STATUS_GOOD) {
      error = std::string("reading failed: ") + sane_strstatus(s);
      return false;
    }
    // The sign is tested first, since a negative count cast to size_t would be huge.
    if (got < 0 || data.size() + static_cast<size_t>(got) > kMaxFrameBytes) {
      error = "the device sends more than a picture";
      return false;
    }
    data.insert(data.end(), buffer.begin(), buffer.begin() + got);
  }
}

// Acquires one page whose first frame has been started.
bool ReadPage(SANE_Handle h, PageAssembler& page, std::string& error) {
  std::vector<uint8_t> data;
  for (int frame = 0; frame < 3; ++frame) {
    // Asked anew after each start, because the format and last_frame change between the passes of
    // a three-pass scan.
    SANE_Parameters p{};
    if (sane_get_parameters(h, &p) != SANE_STATUS_GOOD) {
      error = "the device gives no picture size";
      return false;
    }
    if (!ReadFrame(h, data, error) || !page.addFrame(p, data, error)) return false;
    if (p.last_frame) return true;
    const SANE_Status s = sane_start(h);
    if (s != SANE_STATUS_GOOD) {
      error = std::string("the next frame did not start: ") + sane_strstatus(s);
      return false;
    }
  }
  error = "the device sends more frames than a page has";
  return false;
}

}  // namespace

Exit AcquirePages(const AcquireRequest& request, const PagePattern& pattern) {
  SaneSession session;
  if (!session) {
    Say("SANE cannot be used");
    return kDeviceFailed;
  }
  const std::string name = request.source.empty() ? FirstDevice() : request.source;
  SANE_Handle handle = nullptr;
  // An empty name is not passed to sane_open; SANE_STATUS_INVAL sends it into the same error
  // branch.
  SANE_Status s = name.empty() ? SANE_STATUS_INVAL : sane_open(name.c_str(), &handle);
  if (s != SANE_STATUS_GOOD) {
    Say(name.empty() ? "no source is there" : "cannot open the source \"" + name + "\": " + sane_strstatus(s));
    return kDeviceFailed;
  }
  Device device(handle);
  const bool feeder = FeedsDocuments(handle);
  int stored = 0;
  for (int page = 0; page < kMaxPages; ++page) {
    s = sane_start(handle);
    // An empty feeder after the first page is the normal end; on page 0 it falls through and
    // becomes kNoPages.
    if (s == SANE_STATUS_NO_DOCS && page > 0) break;
    if (s != SANE_STATUS_GOOD) {
      Say(std::string("the acquisition did not start: ") + sane_strstatus(s));
      return stored > 0 ? kPagesStored : (s == SANE_STATUS_NO_DOCS ? kNoPages : kDeviceFailed);
    }
    PageAssembler assembler;
    std::string error;
    if (!ReadPage(handle, assembler, error)) {
      Say(error);
      return stored > 0 ? kPagesStored : kDeviceFailed;
    }
    const std::string path = StorePage(request.folder, pattern, assembler.bmpFile(), error);
    if (path.empty()) {
      Say(error);
      return kStoreFailed;
    }
    ++stored;
    // Without a feeder, another start would scan the same sheet again.
    if (!feeder) break;
  }
  return kPagesStored;
}

}  // namespace kestrin
