/*
 * Gives a test process its own folder tree and points the suite's environment variables into it.
 * The root is made once, on first use, and the temporary folders, logs, scripts and scanner
 * settings are placed below it. Variables are set with overwriting, so a later call redirects
 * whatever reads them afterwards.
 */
#include "testenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qvn::test {

const std::string& TestRoot() {
  static const std::string root = [] {
    std::string tmpl = (fs::temp_directory_path() / "qvntest-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so tmpl then holds the real path.
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  return root;
}

std::string MakeTempDir(const std::string& hint) {
  static int counter = 0;
  // The counter keeps folders with the same hint apart, as in d-1 and d-2.
  fs::path p = fs::path(TestRoot()) / (hint + "-" + std::to_string(++counter));
  fs::create_directories(p);
  return p.string();
}

std::string BinDir() {
  if (const char* d = std::getenv("QVN_TEST_BIN_DIR")) return d;
  char buf[4096];
  // readlink adds no closing zero, so one byte of the buffer is kept for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return fs::path(buf).parent_path().string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string UseBoxLog() {
  const std::string path = MakeTempDir("boxes") + "/boxes.jsonl";
  setenv("QVN_MSGBOX_LOG", path.c_str(), 1);
  return path;
}

std::string UseDialogScript(const std::string& lines) {
  const std::string path = MakeTempDir("script") + "/dialogs.jsonl";
  WriteFile(path, lines + "\n");
  setenv("QVN_DIALOG_SCRIPT", path.c_str(), 1);
  return path;
}

void UseSaneTestDevices(int devices) {
  static const std::string folder = [] {
    const std::string f = TestRoot() + "/sane";
    fs::create_directories(f);
    setenv("SANE_CONFIG_DIR", f.c_str(), 1);  // no trailing ':': the system's folder is not read
    return f;
  }();
  // With 0 devices this file is left empty, which enables no backend; the count of 1 written below
  // then has no effect.
  WriteFile(folder + "/dll.conf", devices > 0 ? "test\n" : "");
  WriteFile(folder + "/test.conf", "number_of_devices " + std::to_string(devices > 0 ? devices : 1) +
                                       "\nmode Color\ndepth 8\nresolution 25\n"
                                       "test-picture \"Color pattern\"\n");
}

}  // namespace qvn::test
