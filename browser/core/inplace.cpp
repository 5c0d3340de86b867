#include "inplace.h"

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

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
