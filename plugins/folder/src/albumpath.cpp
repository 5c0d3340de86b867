/*
 * Turns the CP932 paths a host passes into native UTF-8 paths and keeps them inside the album
 * folder. ResolveInAlbum converts the text with ToNativePath, makes it relative to the album
 * folder, then walks it from the canonical root one component at a time, checking each symbolic
 * link on the way. Failures come back as a PathError or nullopt, and no function here changes the
 * file system.
 */
#include "albumpath.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "qvn/text/text.h"

namespace fs = std::filesystem;

namespace snpfile {

namespace {

bool EndsWithBackslash(std::string_view s) {
  // The bytes 0x95 0x5C are one character, so a path ending in them does not end with a separator.
  return !s.empty() && s.back() == '\\' && !qvn::IsTrailPosition(s, s.size() - 1);
}

// Splits a native path at '/' into its non-empty components.
std::vector<std::string> Components(std::string_view native) {
  // Empty pieces are dropped, so "/sub//a.jpg" gives "sub" and "a.jpg", and both "" and "/" give
  // an empty list.
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= native.size()) {
    size_t j = native.find('/', i);
    if (j == std::string_view::npos) j = native.size();
    if (j > i) out.emplace_back(native.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::optional<std::string> RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// The album folder in canonical form when it exists, else lexically normal.
std::string CanonicalRoot(const std::string& root) {
  // realpath needs the whole path to exist; for a missing folder, weakly_canonical resolves the
  // part that exists and normalises the rest.
  if (auto r = RealPath(root)) return *r;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(root), ec);
  if (ec) p = fs::path(root).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

void AppendPath(std::string& path, std::string_view part) {
  if (part.empty()) return;
  const bool pathEnds = EndsWithBackslash(path);
  const bool partStarts = part.front() == '\\';
  if (pathEnds && partStarts) {
    part.remove_prefix(1);
  } else if (!pathEnds && !partStarts) {
    path += '\\';
  }
  path.append(part);
}

std::optional<std::string> ToNativePath(std::string_view sjisPath) {
  std::string s(sjisPath);
  for (size_t i = 0; i < s.size(); ++i) {
    // Steps over the second byte of a double-byte character, which may be 0x5C and would be
    // damaged if turned into a slash.
    if (qvn::IsImgByte(s[i]) && i + 1 < s.size()) {
      ++i;
    } else if (s[i] == '\\') {
      s[i] = '/';
    }
  }
  std::string utf8 = qvn::SjisToUtf8(s);
  // Converting back catches characters that map to something else, which would make the native
  // path name a different file than the host asked for.
  std::optional<std::string> back = qvn::Utf8ToSjis(utf8);
  if (!back || *back != s) return std::nullopt;
  return utf8;
}

std::optional<std::string> CanonicalAlbumFolder(std::string_view albumFolderSjis) {
  std::optional<std::string> native = ToNativePath(albumFolderSjis);
  if (!native || native->empty()) return std::nullopt;
  return CanonicalRoot(*native);
}

bool IsWithin(std::string_view outer, std::string_view inner) {
  if (inner.size() < outer.size() || inner.substr(0, outer.size()) != outer) return false;
  if (inner.size() == outer.size()) return true;
  // The byte after the prefix must be a separator, or "/a/pics2" would pass as being inside
  // "/a/pics". The root "/" already ends in one, so it needs its own case.
  return outer == "/" || inner[outer.size()] == '/';
}

ResolvedPath ResolveInAlbum(std::string_view albumFolderSjis, std::string_view contractPath) {
  ResolvedPath out;
  std::optional<std::string> rootNative = ToNativePath(albumFolderSjis);
  std::optional<std::string> canonicalRoot = CanonicalAlbumFolder(albumFolderSjis);
  if (!rootNative || !canonicalRoot) {
    out.error = PathError::Invalid;
    return out;
  }
  std::optional<std::string> rel;
  if (!contractPath.empty() && contractPath.front() == '/') {
    // A full native path: it must start with the album folder as written.
    std::optional<std::string> full = ToNativePath(contractPath);
    if (!full) {
      out.error = PathError::Invalid;
      return out;
    }
    std::string lexRoot = fs::path(*rootNative).lexically_normal().string();
    while (lexRoot.size() > 1 && lexRoot.back() == '/') lexRoot.pop_back();
    // Has to come before lexically_normal, which would fold "/a/b/../c" into "/a/c" and hide the
    // ".." from this check.
    for (const std::string& c : Components(*full)) {
      if (c == "..") {
        out.error = PathError::Outside;
        return out;
      }
    }
    std::string lexFull = fs::path(*full).lexically_normal().string();
    while (lexFull.size() > 1 && lexFull.back() == '/') lexFull.pop_back();
    if (!IsWithin(lexRoot, lexFull)) {
      out.error = PathError::Outside;
      return out;
    }
    // With the album folder "/srv/pics", "/srv/pics/sub/a.jpg" leaves "/sub/a.jpg"; the leading
    // slash vanishes in Components. The walk then restarts from the canonical root, even if the
    // host's spelling went through a link.
    rel = lexFull.substr(lexRoot.size());
  } else {
    rel = ToNativePath(contractPath);
    if (!rel) {
      out.error = PathError::Invalid;
      return out;
    }
  }

  const std::string& root = *canonicalRoot;
  std::string cur = root;
  bool missing = false;  // a component did not exist: the rest is lexical
  for (const std::string& c : Components(*rel)) {
    if (c == ".") continue;
    if (c == "..") {
      out.error = PathError::Outside;
      return out;
    }
    std::string next = cur == "/" ? "/" + c : cur + "/" + c;
    if (!missing) {
      struct stat st;
      // lstat looks at the link itself rather than its target. Only "not there" errors let the
      // walk go on; after any other error, such as denied access, the component cannot be checked
      // and the path is refused.
      if (lstat(next.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
          out.error = PathError::Invalid;
          return out;
        }
        missing = true;
      } else if (S_ISLNK(st.st_mode)) {
        // realpath also fails on a dangling link, so a link that leads nowhere is refused like one
        // that leads outside.
        std::optional<std::string> target = RealPath(next);
        if (!target || !IsWithin(root, *target)) {
          out.error = PathError::Outside;
          return out;
        }
        // The link itself stays the name: deleting it removes the link.
      }
    }
    cur = std::move(next);
  }
  out.native = std::move(cur);
  return out;
}

}  // namespace snpfile
