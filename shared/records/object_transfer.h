// Between the layout editor and an object server on the session bus: the
// server is an automation class (qvn/ui/automation.h) whose object takes the
// members below; it tells the editor of changes by WM_COPYDATA to the window
// the editor names. An object's bytes never travel in a bus message (objects
// of up to 256 MiB exist, the bus takes 60 MiB): they lie in a file of mode
// 0600 in the user's runtime folder, and whoever takes such a file reads it
// as untrusted input and removes it.
//
// Members of the object (late-bound by name):
//   Attach(s token, i window)  the editor's window for notifications and the
//                              token that every notification carries
//   InitNew()                  a new object
//   Load(s path)               the object from its native bytes (a file of
//                              FileOfBytes, read during the call)
//   Save() -> s path           the object's native bytes and presentation
//                              (a data file, see below)
//   DoVerb(i verb, i parent, i left, i top, i right, i bottom)
//                              show (-1), hide (-3), primary (0): parent is
//                              the X11 window of the editor's view (0: a
//                              window of its own); the rectangle in the
//                              view's client pixels
//   SetRect(i left, i top, i right, i bottom)
//   Close()                    hides the windows; no further notification
// Notifications (WM_COPYDATA, dwData below, bytes UTF-8):
//   kObjectChanged  "<token>\n<path of a data file>"
//   kObjectClosed   "<token>"   (the person closed the server's window)
// A data file: "QVOBJDAT", u32 version 1, u32 0, u64 native size, the native
// bytes, u64 presentation size, the presentation (a packed DIB); nothing
// after it. Numbers little-endian.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::objects {

constexpr uint32_t kObjectChanged = 0x51564F43;  // "QVOC"
constexpr uint32_t kObjectClosed = 0x51564F58;   // "QVOX"

constexpr int32_t kVerbPrimary = 0, kVerbShow = -1, kVerbHide = -3;
// OLEMISC_INSIDEOUT in a class's MiscStatus.
constexpr uint32_t kMiscInsideOut = 0x80;

// Largest native data and presentation a data file may hold.
constexpr uint64_t kMaxObjectBytes = 256ull << 20;
constexpr char kDataMagic[8] = {'Q', 'V', 'O', 'B', 'J', 'D', 'A', 'T'};
// Names of the transfer files inside the runtime folder.
constexpr char kTransferPrefix[] = ".qvnobj-";

struct ObjectData {
  std::string native;
  std::string presentation;
};

// The data file's bytes.
inline std::string EncodeObjectData(std::string_view native, std::string_view presentation) {
  std::string out(kDataMagic, 8);
  const auto put = [&out](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(1, 4);
  put(0, 4);
  put(native.size(), 8);
  out.append(native);
  put(presentation.size(), 8);
  out.append(presentation);
  return out;
}

// nullopt unless the bytes are exactly one data file within the limits.
inline std::optional<ObjectData> DecodeObjectData(std::string_view b) {
  const auto get = [&b](size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
  };
  if (b.size() < 24 || std::memcmp(b.data(), kDataMagic, 8) != 0 || get(8, 4) != 1) return std::nullopt;
  const uint64_t nativeSize = get(16, 8);
  if (nativeSize > kMaxObjectBytes || nativeSize > b.size() - 24 || b.size() - 24 - nativeSize < 8)
    return std::nullopt;
  const uint64_t presSize = get(24 + nativeSize, 8);
  if (presSize > kMaxObjectBytes || presSize != b.size() - 32 - nativeSize) return std::nullopt;
  return ObjectData{std::string(b.substr(24, nativeSize)), std::string(b.substr(32 + nativeSize))};
}

// Writes the bytes to a new file of mode 0600 in the folder; its path, or
// "" when it cannot be written (nothing is left behind then).
inline std::string WriteTransferFile(const std::string& folder, std::string_view bytes) {
  if (folder.empty()) return {};
  std::string path = folder + "/" + kTransferPrefix + "XXXXXX";
  const int fd = ::mkstemp(path.data());  // 0600, opened exclusively
  if (fd < 0) return {};
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || done != bytes.size()) {
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

// Reads and removes a transfer file named by a peer: only a plain file of
// this user directly inside the folder, under the transfer prefix, no larger
// than the limit. nullopt when it is not such a file.
inline std::optional<std::string> TakeTransferFile(const std::string& folder, std::string_view path,
                                                   uint64_t limit = 2 * kMaxObjectBytes + 64) {
  const std::string prefix = folder + "/" + kTransferPrefix;
  if (folder.empty() || path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix ||
      path.find('/', prefix.size()) != std::string_view::npos || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && uint64_t(st.st_size) <= limit) {
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A file that grew or shrank while read is not what was sent.
    char extra;
    if (done == bytes.size() && ::read(fd, &extra, 1) == 0) out = std::move(bytes);
  }
  ::close(fd);
  ::unlink(name.c_str());
  return out;
}

}  // namespace qvn::objects
