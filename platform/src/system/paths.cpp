#include "qvn/system/paths.h"
#include "qvn/system/regular_file.h"

#include <functional>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvn/text/text.h"

namespace qvn {

namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ReadLink(const char* path) {
  std::string buf(4096, '\0');
  for (;;) {
    ssize_t n = readlink(path, buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) return buf.substr(0, static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// mkdir -p; the last folder gets `mode`, those above it 0700 as well (they
// are the user's own configuration folders).
bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  const std::string parent = ParentOf(path);
  if (!parent.empty() && parent != path && !MakeFolders(parent, 0700)) return false;
  if (mkdir(path.c_str(), mode) == 0) return true;
  return errno == EEXIST && IsDirectory(path);
}

// The process's file-creation mask, read without changing it (umask() would
// race with other threads).
mode_t CurrentUmask() {
  std::string status;
  if (ReadWholeFile("/proc/self/status", status)) {
    const size_t at = status.find("Umask:");
    if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status.c_str() + at + 6, nullptr, 8));
  }
  return 022;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string ProgramFolder() {
  static const std::string folder = ParentOf(ReadLink("/proc/self/exe"));
  return folder;
}

std::string ModuleFolderOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) && info.dli_fname && info.dli_fname[0] == '/') {
    if (char* resolved = realpath(info.dli_fname, nullptr)) {
      std::string folder = ParentOf(resolved);
      std::free(resolved);
      return folder;
    }
    return ParentOf(info.dli_fname);
  }
  // The main program is reported by the name it was started with, which may
  // be relative; never resolve it against the current directory.
  return ProgramFolder();
}

std::string DataFolder() {
  std::string folder;
  const char* own = std::getenv("QVN_DATA_DIR");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (own && *own) {
    folder = own;
  } else if (xdg && *xdg == '/') {  // a relative XDG_DATA_HOME is invalid and ignored
    folder = JoinPath(xdg, "halvernbrastel");
  } else {
    const std::string home = HomeFolder();
    folder = JoinPath(home.empty() ? "/tmp" : home, ".local/share/halvernbrastel");
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  MakeFolders(folder, 0700);
  return folder;
}

std::string FindReadOnlyFile(std::string_view name) {
  for (const std::string& folder : {ProgramFolder(), DataFolder()}) {
    std::string path = JoinPath(folder, name);
    if (FileExists(path)) return path;
  }
  return {};
}

bool IsDirectory(const std::string& nativePath) {
  struct stat st;
  return stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& nativePath) {
  struct stat st;
  return stat(nativePath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string NativePathFromSjis(std::string_view sjisPath) {
  std::string bytes(sjisPath);
  if (bytes.size() >= 2 && bytes[1] == ':' &&
      ((bytes[0] >= 'A' && bytes[0] <= 'Z') || (bytes[0] >= 'a' && bytes[0] <= 'z'))) {
    bytes.erase(0, 2);
    if (bytes.empty() || (bytes[0] != '\\' && bytes[0] != '/')) bytes.insert(bytes.begin(), '/');
  }
  for (size_t i = FindByte(bytes, '\\'); i != std::string::npos; i = FindByte(bytes, '\\', i + 1)) bytes[i] = '/';
  return SjisToUtf8(bytes);
}

std::optional<std::string> SjisFromNativePath(std::string_view nativePath) {
  if (nativePath.find('\\') != std::string_view::npos || !RoundTripsThroughSjis(nativePath)) return std::nullopt;
  return Utf8ToSjis(nativePath);
}

bool WriteFileAtomically(const std::string& nativePath, std::string_view bytes) {
  return WriteFileAtomicallyWith(nativePath, [bytes](int fd) { return WriteAll(fd, bytes); });
}

bool WriteFileAtomicallyWith(const std::string& nativePath, const std::function<bool(int fd)>& write) {
  std::string temp = nativePath + ".tmpXXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Keep the permissions of the file being replaced; a new file gets the
  // usual 0666 less the umask (mkostemp made it 0600).
  struct stat old;
  const mode_t mode = stat(nativePath.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  bool ok = fchmod(fd, mode) == 0 && write(fd) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(temp.c_str(), nativePath.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  // Make the rename itself durable.
  const std::string folder = ParentOf(nativePath);
  const int dfd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

bool ReadWholeFile(const std::string& nativePath, std::string& out) {
  const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  std::string data;
  if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  out = std::move(data);
  return true;
}

bool ReadRegularFile(const std::string& nativePath, std::string& out, size_t maxBytes) {
  const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uintmax_t>(st.st_size) > maxBytes) {
    close(fd);
    return false;
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > maxBytes) {  // grew while read
      close(fd);
      return false;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  out = std::move(data);
  return true;
}

bool IsRegularFile(const std::string& nativePath) {
  struct stat st;
  return stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string PrivateRuntimeFolder(std::string_view name, std::string_view fallbackSuffix, std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = (runtime && *runtime == '/')
                                 ? JoinPath(runtime, name)
                                 : "/tmp/qvn-" + std::to_string(getuid()) + std::string(fallbackSuffix);
  if (mkdir(folder.c_str(), 0700) == 0) {
    chmod(folder.c_str(), 0700);  // the umask must not take the folder from us
  } else if (errno != EEXIST) {
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return {};
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 07777) != 0700) {
    error = "unsafe folder " + folder + " (must be a folder of this user with mode 0700)";
    return {};
  }
  return folder;
}

}  // namespace qvn
