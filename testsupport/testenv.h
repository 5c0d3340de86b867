// Per-process test environment: every test process gets its own folders.
#pragma once

#include <string>

namespace qvn::test {

// The private root folder of this test process (removed at exit unless
// QVN_KEEP_TEST_DIR is set).
const std::string& TestRoot();
// A new empty folder inside TestRoot().
std::string MakeTempDir(const std::string& hint = "d");
// Folder of the built binaries (build/bin).
std::string BinDir();
// Writes bytes to a file (creating folders); aborts the test on failure.
void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Points QVN_MSGBOX_LOG at a new empty log of this test (programs started
// afterwards inherit it) and returns its path.
std::string UseBoxLog();
// Points QVN_DIALOG_SCRIPT at a new script of this test holding the lines
// (one JSON object a dialog run) and returns its path.
std::string UseDialogScript(const std::string& lines);

// A private SANE configuration for this process: SANE_CONFIG_DIR names a
// folder whose dll.conf enables only SANE's `test` backend with `devices`
// virtual devices ("test:0", "test:1", ...) that scan small colour pages;
// 0 enables no backend at all. SANE looks the folder up once per process, so
// every call rewrites the same folder.
void UseSaneTestDevices(int devices);

}  // namespace qvn::test
