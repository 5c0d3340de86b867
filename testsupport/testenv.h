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
std::string ReadFile(const std::string& path);

}  // namespace qvn::test
