/*
 * Makes a private temporary folder, creates new numbered files inside it, and deletes the folder
 * with its contents when the object is destroyed. An empty path_ marks a folder that could not be
 * made: no files are created then and nothing is removed.
 */
#include "qvn/system/tempfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "qvn/system/paths.h"

namespace qvn {

namespace {

constexpr int kMaxNumber = 999999;  // beyond the five digits the pattern widens

}  // namespace

PrivateTempDir::PrivateTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, so the folder never depends on the current directory.
  std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
  std::string templ = JoinPath(base, "qvn-XXXXXX");
  if (mkdtemp(templ.data())) {  // mkdtemp makes it 0700
    path_ = std::move(templ);
  } else {
    error_ = "cannot make a temporary folder in " + base + ": " + std::strerror(errno);
  }
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  std::error_code ec;  // links inside are removed, never followed
  std::filesystem::remove_all(path_, ec);
}

std::optional<PrivateTempDir::File> PrivateTempDir::CreateNumberedFile(std::string_view prefix,
                                                                      std::string_view ext) {
  if (path_.empty()) return std::nullopt;
  // A prefix or extension must not lead out of the folder.
  if (prefix.find('/') != std::string_view::npos || ext.find('/') != std::string_view::npos) {
    error_ = "a temporary name must not contain '/'";
    return std::nullopt;
  }
  const std::string p(prefix), e(ext);
  for (int n = 0; n <= kMaxNumber; ++n) {
    char name[512];
    // Prefix "a", number 7 and extension "txt" give a00007.txt. snprintf returns the full length
    // needed, which exposes a cut-off name.
    const int len = std::snprintf(name, sizeof name, "%s%05d.%s", p.c_str(), n, e.c_str());
    if (len < 0 || static_cast<size_t>(len) >= sizeof name) {
      error_ = "temporary name too long";
      return std::nullopt;
    }
    File f;
    f.path = JoinPath(path_, name);
    // O_EXCL makes creation itself the test for a free name: a taken one fails with EEXIST and the
    // next number is tried.
    f.fd = open(f.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f.fd >= 0) return f;
    if (errno != EEXIST) {
      error_ = "cannot create " + f.path + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  error_ = "no free temporary name in " + path_;
  return std::nullopt;
}

// Made on first use and shared by the whole process; the folder is removed at normal exit.
PrivateTempDir& ProcessTempDir() {
  static PrivateTempDir dir;
  return dir;
}

}  // namespace qvn
