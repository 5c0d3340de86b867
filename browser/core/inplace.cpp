#include "inplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"

namespace lorvex {

namespace {

// Marked writable (some write permission bit, as a file marked read-only
// has none, which holds also for a user whom permissions do not stop) and
// writable by this user.
bool Writable(const std::string& path, int mode) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), mode) == 0;
}

uint32_t Rgb(const qvn::RGBQUAD& q) {
  return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
}

}  // namespace

bool HasLaterPages(const std::string& pathSjis) {
  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  // Only a reader that finds no second page says so; any other answer
  // (a second page, or one that cannot be read) keeps the file.
  return control.getFileInfo(pathSjis, 2) != qvn::imaging_error::NoPage;
}

bool StoresTwoOwnColours(const std::string& pathSjis) {
  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  if (control.load(pathSjis, 0) != 0 || control.bitmapBits() != 1) return false;
  const uint32_t dib = control.bitmap();  // the control's own handle
  const std::optional<qvn::DibLayout> layout = qvn::ParseDibHandle(dib);
  if (!layout) return false;
  std::vector<uint32_t> colours;
  {
    qvn::GlobalLockGuard lock(dib);
    if (!lock) return false;
    for (const qvn::RGBQUAD& q : qvn::DibPalette(*layout, lock.data())) colours.push_back(Rgb(q));
  }
  std::sort(colours.begin(), colours.end());
  return colours.size() == 2 && colours != std::vector<uint32_t>{0x000000, 0xFFFFFF};
}

bool CanReplaceFile(const std::string& nativePath) {
  if (nativePath.empty() || !qvn::FileExists(nativePath)) return false;
  if (!Writable(nativePath, W_OK)) return false;
  const size_t slash = nativePath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
  return Writable(folder, W_OK | X_OK);
}

int16_t InPlaceQualityFactor(int16_t format) {
  switch (format) {
    case 10: case 11: case 21: case 22: case 23: case 24:
      return 20;
    case 26: case 66: case 67: case 68:
      return -9;
    default:
      return -3;
  }
}

}  // namespace lorvex
