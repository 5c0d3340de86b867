// Test main: isolates the process before any test (or the Qt application)
// sees the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testenv.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  // The root is created before TMPDIR changes below, so it lies in the outer temporary folder and
  // the new TMPDIR lies inside it.
  const std::string root = qvn::test::TestRoot();
  auto dir = [&](const char* name) {
    fs::path p = fs::path(root) / name;
    fs::create_directories(p);
    // Owner-only access matters for XDG_RUNTIME_DIR, which Qt expects to be closed to others.
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  };
  setenv("QVN_REGISTRY", (fs::path(dir("config")) / "registry.sqlite3").c_str(), 1);
  setenv("QVN_DATA_DIR", dir("data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir("config").c_str(), 1);
  setenv("XDG_DATA_HOME", dir("xdgdata").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir("runtime").c_str(), 1);
  setenv("TMPDIR", dir("tmp").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Values inherited from the calling shell would otherwise steer the tests.
  unsetenv("QVN_MSGBOX_LOG");
  unsetenv("QVN_MSGBOX_REPLY");
  unsetenv("QVN_DIALOG_SCRIPT");
  unsetenv("QVN_HELP_LOG");
  unsetenv("QVN_FAKE_TIME");
  unsetenv("QVN_MODULE_PATH");

  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (!std::getenv("QVN_KEEP_TEST_DIR")) {
    // With an error code, a failed removal does not throw, and the tests' result is still
    // returned.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return rc;
}
