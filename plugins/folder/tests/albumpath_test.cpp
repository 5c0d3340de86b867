// Contract paths and their confinement to the album folder.
#include "albumpath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testenv.h"

namespace snpfile {
namespace {

namespace fs = std::filesystem;

// Whichever side brings a separator, both or neither, exactly one ends up between path and part.
// An empty part adds nothing, and an empty path still yields a leading backslash.
TEST(AppendPath, Table) {
  struct Case {
    const char* path;
    const char* part;
    const char* want;
  } cases[] = {
      {"", "a.jpg", "\\a.jpg"},
      {"", "\\a.jpg", "\\a.jpg"},
      {"\\sub", "a.jpg", "\\sub\\a.jpg"},
      {"\\sub\\", "a.jpg", "\\sub\\a.jpg"},
      {"\\sub\\", "\\a.jpg", "\\sub\\a.jpg"},
      {"\\sub", "", "\\sub"},
      // "表" ends in the trail byte 0x5C: it is no separator.
      {"\\\x95\x5c", "a", "\\\x95\x5c\\a"},
  };
  for (const Case& c : cases) {
    std::string p = c.path;
    AppendPath(p, c.part);
    EXPECT_EQ(p, c.want) << c.path << " + " << c.part;
  }
}

TEST(ToNativePath, TrailBackslashStaysInsideTheCharacter) {
  // "\表\a" -> "/表/a"
  auto native = ToNativePath("\\\x95\x5c\\a");
  ASSERT_TRUE(native);
  // The bytes e8 a1 a8 are the UTF-8 form of the character, so its 0x5C was converted with it and
  // not turned into a slash.
  EXPECT_EQ(*native, "/\xe8\xa1\xa8/a");
  EXPECT_FALSE(ToNativePath("\x81"));  // a lone lead byte does not convert back
}

TEST(ResolveInAlbum, ConfinesPaths) {
  const std::string outside = qvn::test::MakeTempDir("outside");
  const std::string album = qvn::test::MakeTempDir("album");
  // Results are compared with the canonical folder, because the temporary directory may itself be
  // reached through a symbolic link.
  const std::string root = fs::canonical(album).string();
  qvn::test::WriteFile(outside + "/secret.jpg", "x");
  qvn::test::WriteFile(album + "/sub/a.jpg", "x");
  // Four links cover the cases: a folder outside, a file outside, a file inside the album, and a
  // target outside that does not exist.
  fs::create_directory_symlink(outside, album + "/escape");
  fs::create_symlink(outside + "/secret.jpg", album + "/link.jpg");
  fs::create_symlink(album + "/sub/a.jpg", album + "/inner.jpg");
  fs::create_symlink(outside + "/missing.jpg", album + "/dangling.jpg");

  // A missing file such as new.bmp must resolve, as AddBmpData stores to paths that do not exist
  // yet. inner.jpg resolves to the link's own path and not to its target, which lets DeletePicData
  // remove just the link. The last case starts with the album's name and leaves it through "..",
  // so comparing prefixes of the raw text would not be enough.
  struct Case {
    std::string path;
    PathError want;
    std::string native;  // when None
  } cases[] = {
      {"", PathError::None, root},
      {"\\sub\\a.jpg", PathError::None, root + "/sub/a.jpg"},
      {"sub\\a.jpg", PathError::None, root + "/sub/a.jpg"},
      {"\\sub\\new.bmp", PathError::None, root + "/sub/new.bmp"},
      {"\\inner.jpg", PathError::None, root + "/inner.jpg"},
      {album + "/sub/a.jpg", PathError::None, root + "/sub/a.jpg"},
      {"\\..\\outside\\secret.jpg", PathError::Outside, ""},
      {"\\sub\\..\\..\\x", PathError::Outside, ""},
      {"\\escape\\secret.jpg", PathError::Outside, ""},
      {"\\link.jpg", PathError::Outside, ""},
      {"\\dangling.jpg", PathError::Outside, ""},
      {outside + "/secret.jpg", PathError::Outside, ""},
      {album + "/../" + fs::path(outside).filename().string() + "/secret.jpg", PathError::Outside, ""},
  };
  for (const Case& c : cases) {
    ResolvedPath r = ResolveInAlbum(album, c.path);
    EXPECT_EQ(r.error, c.want) << c.path;
    // On a refusal only the error is checked; native is compared for accepted paths alone.
    if (c.want == PathError::None) {
      EXPECT_EQ(r.native, c.native) << c.path;
    }
  }
}

}  // namespace
}  // namespace snpfile
