#include "qvn/system/paths.h"
#include "qvn/system/regular_file.h"

#include <functional>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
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

namespace {

// Links a save follows through, one after the other, before giving up (the
// kernel's own bound).
constexpr int kMaxLinkHops = 40;

// Whether this process may follow the link found at `path`, by the
// kernel's rule for opens: a link in a sticky folder that anyone may write
// to (/tmp) is followed only by its owner, or when the folder's owner made
// it. Another user's link there could otherwise turn a save onto any file
// the saver may write.
bool MayFollowLink(const std::string& path, const struct stat& link) {
  if (link.st_uid == geteuid()) return true;
  struct stat folder;
  const std::string parent = ParentOf(path);
  if (stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) return false;
  const bool sharedSticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !sharedSticky || link.st_uid == folder.st_uid;
}

}  // namespace

SaveTarget CheckSaveTarget(const std::string& nativePath, std::string* resolved) {
  if (resolved) *resolved = nativePath;
  struct stat st;
  // Missing (or not reachable): a new file, whose making reports the cause.
  if (lstat(nativePath.c_str(), &st) != 0) return SaveTarget::New;
  if (S_ISREG(st.st_mode)) return SaveTarget::Regular;
  if (!S_ISLNK(st.st_mode)) return SaveTarget::Refused;
  // The links of the last component are followed here, one by one, since
  // the save renames over the file they lead to (never over a link): each
  // must be one the kernel would follow. Folders on the way are left to
  // the kernel, which follows them when the file is made and renamed.
  std::string target = nativePath;
  for (int hop = 0; S_ISLNK(st.st_mode); ++hop) {
    if (hop == kMaxLinkHops || !MayFollowLink(target, st)) return SaveTarget::Refused;
    const std::string next = ReadLink(target.c_str());
    if (next.empty()) return SaveTarget::Refused;
    const size_t slash = target.find_last_of('/');
    target = next.front() == '/' || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
    if (lstat(target.c_str(), &st) != 0) return SaveTarget::Refused;  // a link to nothing
  }
  if (!S_ISREG(st.st_mode)) return SaveTarget::Refused;
  if (resolved) *resolved = target;
  return SaveTarget::Regular;
}

namespace {

constexpr std::string_view kTempMark = ".tmp";
constexpr size_t kTempRandom = 6;  // mkostemp's XXXXXX

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const std::string parent = ParentOf(path);
  return parent.empty() ? "." : parent;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporaries of `target` that an interrupted save left: ours,
// plain files, and not locked (a save that is writing one holds its lock).
void RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = "." + NameOf(target) + std::string(kTempMark);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTempRandom || name.substr(0, prefix.size()) != prefix) continue;
    const std::string path = JoinPath(folder, name);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 && SameInode(held, named))
      unlink(path.c_str());
    close(fd);
  }
  closedir(dir);
}

}  // namespace

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::string& nativePath) {
  Abandon();
  std::string target;
  if (CheckSaveTarget(nativePath, &target) == SaveTarget::Refused) {
    errno = EACCES;
    return false;
  }
  RemoveStaleTemporaries(target);
  const std::string pattern = JoinPath(FolderOf(target), "." + NameOf(target) + std::string(kTempMark) + "XXXXXX");
  // Another save's clean-up may take a new temporary between its making and
  // its lock: then it is gone, and another is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temp = pattern;
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held, named;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(temp.c_str(), &named) == 0 &&
        SameInode(held, named)) {
      fd_ = fd;
      temp_ = std::move(temp);
      target_ = std::move(target);
      return true;
    }
    close(fd);
  }
  errno = EAGAIN;
  return false;
}

bool FileReplacement::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Keep the permissions of the file being replaced; a new file gets the
  // usual 0666 less the umask (mkostemp made it 0600, which also let a
  // later clean-up open it).
  struct stat old;
  const bool exists = lstat(target_.c_str(), &old) == 0;
  // What was a file when the save began may have been swapped meanwhile.
  if (exists && !S_ISREG(old.st_mode)) {
    Abandon();
    errno = EACCES;
    return false;
  }
  const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  // The mode first: one flush then makes the bytes and the mode durable.
  if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0 || rename(temp_.c_str(), target_.c_str()) != 0) {
    const int saved = errno;
    Abandon();
    errno = saved;
    return false;
  }
  // Make the rename itself durable; the lock goes with the descriptor.
  const int dfd = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  close(fd_);
  fd_ = -1;
  temp_.clear();
  target_.clear();
  return true;
}

void FileReplacement::Abandon() {
  if (fd_ < 0) return;
  const int saved = errno;
  unlink(temp_.c_str());  // before the lock goes, so no clean-up races it
  close(fd_);
  fd_ = -1;
  temp_.clear();
  target_.clear();
  errno = saved;
}

bool WriteFileAtomically(const std::string& nativePath, std::string_view bytes) {
  return WriteFileAtomicallyWith(nativePath, [bytes](int fd) { return WriteAll(fd, bytes); });
}

bool WriteFileAtomicallyWith(const std::string& nativePath, const std::function<bool(int fd)>& write) {
  FileReplacement file;
  if (!file.Begin(nativePath)) return false;
  if (!write(file.fd())) {
    file.Abandon();
    return false;
  }
  return file.Commit();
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
  const bool read = ReadToEnd(fd, data, SIZE_MAX);
  close(fd);
  if (read) out = std::move(data);
  return read;
}

int OpenRegularFile(const std::string& nativePath, struct stat* st) {
  const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat own{};
  struct stat* status = st ? st : &own;
  const bool known = fstat(fd, status) == 0;
  if (!known || !S_ISREG(status->st_mode)) {
    const int error = !known ? errno : S_ISDIR(status->st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool ReadToEnd(int fd, std::string& out, size_t maxBytes) {
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (static_cast<size_t>(n) > maxBytes - out.size()) return false;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool ReadRegularFile(const std::string& nativePath, std::string& out, size_t maxBytes) {
  struct stat st{};
  const int fd = OpenRegularFile(nativePath, &st);
  if (fd < 0) return false;
  bool read = false;
  try {
    if (static_cast<uintmax_t>(st.st_size) <= maxBytes) {
      std::string data;
      data.reserve(static_cast<size_t>(st.st_size));
      read = ReadToEnd(fd, data, maxBytes);
      if (read) out = std::move(data);
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return read;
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
