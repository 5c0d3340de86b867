// A private folder for the files a fuzz target writes, made once per process
// under $TMPDIR (else /tmp).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace qvn::test {

inline std::string MakeFuzzFolder(const char* hint) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + hint + "-XXXXXX";
  if (!mkdtemp(dir.data())) std::abort();
  return dir;
}

// Such a folder that also holds the process's registry and data folder, so
// that nothing the target writes lands in the user's settings.
inline std::string MakeFuzzSettingsFolder(const char* hint) {
  std::string dir = MakeFuzzFolder(hint);
  setenv("QVN_REGISTRY", (dir + "/registry.sqlite3").c_str(), 1);
  setenv("QVN_DATA_DIR", (dir + "/data").c_str(), 1);
  return dir;
}

// Writes the bytes as the whole file at the path.
inline void WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || (size && write(fd, data, size) != static_cast<ssize_t>(size))) std::abort();
  close(fd);
}

}  // namespace qvn::test
