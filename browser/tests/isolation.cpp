// Every test of the browser engine starts as a new run would: its own
// registry, data folder and temporary folder, and the once-per-run message
// flags of the plug-in binding set again. So the tests pass whether each runs
// in a process of its own or all run in one process, in any order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lxdll.h"
#include "testenv.h"

namespace {

class FreshRunPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    const std::string root = qvn::test::MakeTempDir("run");
    const std::string data = root + "/data";
    const std::string tmp = root + "/tmp";
    ::setenv("QVN_REGISTRY", (root + "/registry.sqlite3").c_str(), 1);
    ::setenv("QVN_DATA_DIR", data.c_str(), 1);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::filesystem::create_directories(tmp);
    lorvex::Binding() = lorvex::BindState{};
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRunPerTest);
  return true;
}();

}  // namespace
