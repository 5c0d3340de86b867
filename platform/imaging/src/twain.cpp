// The control's TWAIN sources are the devices that SANE reports. SANE is
// opened only while the list is made: it is loaded on first need (most
// programs never list sources and need not map the scanner backends), asked
// once and shut again.
#include <dlfcn.h>
#include <sane/sane.h>

#include <optional>

#include "qvn/imaging.h"
#include "qvn/text/text.h"

namespace qvn {

namespace {

struct SaneEntries {
  decltype(&sane_init) init = nullptr;
  decltype(&sane_get_devices) getDevices = nullptr;
  decltype(&sane_exit) exit = nullptr;
};

// The library's entries; nullopt when it is not installed.
std::optional<SaneEntries> LoadSane() {
  static void* const library = dlopen("libsane.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) return std::nullopt;
  SaneEntries e;
  e.init = reinterpret_cast<decltype(e.init)>(dlsym(library, "sane_init"));
  e.getDevices = reinterpret_cast<decltype(e.getDevices)>(dlsym(library, "sane_get_devices"));
  e.exit = reinterpret_cast<decltype(e.exit)>(dlsym(library, "sane_exit"));
  if (!e.init || !e.getDevices || !e.exit) return std::nullopt;
  return e;
}

// The device names (UTF-8) in SANE's order; nullopt when SANE cannot be used.
std::optional<std::vector<std::string>> SaneDeviceNames() {
  std::optional<SaneEntries> sane = LoadSane();
  if (!sane) return std::nullopt;
  SANE_Int version = 0;
  if (sane->init(&version, nullptr) != SANE_STATUS_GOOD) return std::nullopt;
  std::vector<std::string> names;
  const SANE_Device** devices = nullptr;
  const SANE_Status status = sane->getDevices(&devices, SANE_FALSE);
  if (status == SANE_STATUS_GOOD && devices) {
    for (const SANE_Device** d = devices; *d; ++d) {
      if ((*d)->name && *(*d)->name) names.emplace_back((*d)->name);
    }
  }
  sane->exit();
  if (status != SANE_STATUS_GOOD) return std::nullopt;
  return names;
}

}  // namespace

int16_t ImagingControl::twainListSources(uint32_t /*window*/) {
  twainSources_.clear();
  std::optional<std::vector<std::string>> names = SaneDeviceNames();
  if (!names) return fail(imaging_error::Failure);
  for (const std::string& name : *names) {
    // A name that does not come back byte for byte would open another device.
    std::optional<std::string> sjis = Utf8ToSjis(name);
    if (!sjis || SjisToUtf8(*sjis) != name) continue;
    if (twainSources_.size() >= 0x7FFF) break;
    twainSources_.push_back(std::move(*sjis));
  }
  return imaging_error::Ok;
}

std::string ImagingControl::twainSourceNameAt(int16_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= twainSources_.size()) return {};
  return twainSources_[static_cast<size_t>(index)];
}

}  // namespace qvn
