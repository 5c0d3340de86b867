/*
 * Follows a Windows-style module name through the loader: its mapping to a Linux file name, the
 * folders searched, the counted loads, the lookup of exports and resources, and the last free. The
 * tests load real modules from the folder that BinDir gives. A module stays mapped after its last
 * free, so its own counters outlive the handle while lookups through that handle fail. The search
 * test changes the current directory and QVN_MODULE_PATH for the whole process and puts both back
 * at its end.
 */
#include "qvn/system/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "qvn/system/paths.h"
#include "testenv.h"

namespace {

namespace fs = std::filesystem;

// Libraries get a lower-case file name and .so, while programs lose .exe and keep their case. In a
// path the drive is dropped, backslashes become slashes and only the last part is lowered:
// "C:\Apps\TSY_DLL.dll" becomes "/Apps/tsy_dll.so".
TEST(ModuleTest, NamesMapToLinuxFiles) {
  struct Case {
    const char* parts;
    const char* file;
  };
  const Case cases[] = {
      {"snpfile.dll", "snpfile.so"},
      {"SnpTWAIN.DLL", "snptwain.so"},
      {"QV10.DLL", "qv10.so"},
      {"Lorvex4.exe", "Lorvex4"},
      {"Kestrin.EXE", "Kestrin"},
      {"olecli32", "olecli32.so"},  // a bare name gets the library extension
      {"Plain.", "plain"},           // a trailing dot asks for none
      {"C:\\Apps\\TSY_DLL.dll", "/Apps/tsy_dll.so"},
      {"sub/x.so", "sub/x.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(qvn::ModuleFileName(c.parts), c.file) << c.parts;
}

TEST(ModuleTest, CountsLoadsPerFileAndRunsTheDetachHookOnLastFree) {
  const qvn::ModuleHandle a = qvn::LoadModule("QvnTestHook.dll");
  ASSERT_NE(a, 0u) << qvn::ModuleErrorText();
  EXPECT_EQ(qvn::ModulePath(a), qvn::JoinPath(qvn::test::BinDir(), "qvntesthook.so"));
  // The same file by another spelling and by full path: the same handle.
  const qvn::ModuleHandle b = qvn::LoadModule("qvntesthook");
  // A full path gets the same name mapping as a bare name, so the upper-case spelling finds the
  // lower-case file.
  const qvn::ModuleHandle c = qvn::LoadModule(qvn::test::BinDir() + "/QVNTESTHOOK.dll");
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);

  using IntFn = int (*)();
  // Kept as a plain pointer because FindExport refuses the handle after the last free, and the
  // counter is still read then.
  auto count = reinterpret_cast<IntFn>(qvn::FindExport(a, "qvntest_detach_count"));
  auto bump = reinterpret_cast<IntFn>(qvn::FindExport(a, "qvntest_bump"));
  ASSERT_TRUE(count && bump);
  EXPECT_EQ(bump(), 1);
  EXPECT_EQ(bump(), 2);

  // The three loads share one handle, so the same value is freed three times and only the third
  // free runs the hook.
  EXPECT_TRUE(qvn::FreeModule(a));
  EXPECT_TRUE(qvn::FreeModule(a));
  EXPECT_EQ(count(), 0);  // two loads still open: no detach yet
  EXPECT_TRUE(qvn::FreeModule(a));
  EXPECT_EQ(count(), 1);  // still mapped after the last free, so callable
  EXPECT_FALSE(qvn::FreeModule(a));  // the handle died
  EXPECT_EQ(qvn::FindExport(a, "qvntest_bump"), nullptr);
  EXPECT_EQ(qvn::ModulePath(a), "");

  // Loading again gives a new handle and the state the hook reset.
  const qvn::ModuleHandle again = qvn::LoadModule("QvnTestHook.dll");
  ASSERT_NE(again, 0u);
  // A new number keeps a stale copy of the old handle from acting on the new load.
  EXPECT_NE(again, a);
  // The hook set the module's counter back to 0. Without that, the module's memory being kept,
  // this call would return 3.
  EXPECT_EQ(reinterpret_cast<IntFn>(qvn::FindExport(again, "qvntest_bump"))(), 1);
  EXPECT_TRUE(qvn::FreeModule(again));
  // The pointer taken before the first detach still reads the same variable, which the hook counts
  // up and does not reset.
  EXPECT_EQ(count(), 2);
}

TEST(ModuleTest, FindsOnlyTheModulesOwnExports) {
  const qvn::ModuleHandle m = qvn::LoadModule("QvnTestPlain.dll");
  ASSERT_NE(m, 0u) << qvn::ModuleErrorText();
  auto answer = reinterpret_cast<int (*)()>(qvn::FindExport(m, "qvntest_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(qvn::ModuleErrorCode(), 0u);
  // These names are refused for different reasons. dlsym on a handle also searches the libraries
  // the module depends on, so a bare lookup would find malloc; the detach hook is not defined in
  // this module, and qvntest_bump belongs to another one.
  for (const char* name : {"qvntest_missing", "malloc", QVN_MODULE_DETACH_HOOK_NAME, "qvntest_bump"}) {
    EXPECT_EQ(qvn::FindExport(m, name), nullptr) << name;
    EXPECT_EQ(qvn::ModuleErrorCode(), qvn::kExportNotFound);
  }
  EXPECT_TRUE(qvn::FreeModule(m));  // no hook: freeing still works
  EXPECT_EQ(qvn::FindExport(0x12345678u, "qvntest_answer"), nullptr);
  // 0 is what a failed LoadModule returns, so freeing that result is refused.
  EXPECT_FALSE(qvn::FreeModule(0));
}

TEST(ModuleTest, SearchesCallerFolderThenProgramFolderThenModulePathNeverTheCurrentDirectory) {
  const std::string plain = qvn::JoinPath(qvn::test::BinDir(), "qvntestplain.so");
  const std::string caller = qvn::test::MakeTempDir("caller");
  const std::string extra = qvn::test::MakeTempDir("extra");
  const std::string cwd = qvn::test::MakeTempDir("cwd");
  fs::copy_file(plain, caller + "/qvntestcaller.so");
  fs::copy_file(plain, extra + "/qvntestextra.so");
  fs::copy_file(plain, cwd + "/qvntestcwd.so");
  // The same name now exists in the caller's folder and in the program folder, so the two lookups
  // below show which one comes first.
  fs::copy_file(plain, caller + "/qvntestplain.so");
  qvn::test::WriteFile(extra + "/Helper", "#!/bin/sh\n");

  const std::string before = fs::current_path().string();
  fs::current_path(cwd);
  // "." and "relative" stand before the real folder and must be skipped. The current directory
  // holds qvntestcwd.so, so honouring "." would find it.
  setenv("QVN_MODULE_PATH", (std::string(".:relative:") + extra).c_str(), 1);

  EXPECT_EQ(qvn::FindModuleFile("qvntestcaller.dll", caller), caller + "/qvntestcaller.so");
  EXPECT_EQ(qvn::FindModuleFile("qvntestcaller.dll"), "");
  EXPECT_EQ(qvn::FindModuleFile("qvntestplain.dll", caller), caller + "/qvntestplain.so");
  EXPECT_EQ(qvn::FindModuleFile("qvntestplain.dll"), plain);
  EXPECT_EQ(qvn::FindModuleFile("QvnTestExtra.DLL"), extra + "/qvntestextra.so");
  EXPECT_EQ(qvn::FindModuleFile("qvntestcwd.dll"), "");
  // A relative caller folder is refused in the same way, even though "." holds the file at this
  // moment.
  EXPECT_EQ(qvn::FindModuleFile("qvntestcwd.dll", "."), "");
  // A program in another letter case is still found.
  EXPECT_EQ(qvn::FindModuleFile("HELPER.EXE"), extra + "/Helper");

  EXPECT_EQ(qvn::LoadModule("qvntestcwd.dll"), 0u);
  EXPECT_EQ(qvn::ModuleErrorCode(), qvn::kModuleNotFound);
  // The file exists but cannot be loaded, which must give another error code than a file that was
  // not found.
  qvn::test::WriteFile(extra + "/qvntestbroken.so", "not an ELF file");
  EXPECT_EQ(qvn::LoadModule("qvntestbroken.dll"), 0u);
  EXPECT_EQ(qvn::ModuleErrorCode(), qvn::kBadModuleFormat);
  EXPECT_FALSE(qvn::ModuleErrorText().empty());

  const qvn::ModuleHandle m = qvn::LoadModule("qvntestextra.dll");
  EXPECT_NE(m, 0u);
  EXPECT_TRUE(qvn::FreeModule(m));

  unsetenv("QVN_MODULE_PATH");
  fs::current_path(before);
}

}  // namespace

TEST(ModuleTest, FindsTheResourcesAModuleCarries) {
  using namespace qvn;
  ModuleHandle m = LoadModule("qvntestres.dll");
  ASSERT_NE(m, 0u) << ModuleErrorText();
  const ModuleResource* text = FindModuleResource(m, "text", "GREETING");  // any case
  ASSERT_NE(text, nullptr);
  // The size leaves out the terminating zero, so the string is built from pointer and length.
  EXPECT_EQ(std::string(static_cast<const char*>(text->data), text->size), "hello");
  EXPECT_NE(FindModuleResource(m, "METAFILE", "IDR_SQUARE"), nullptr);
  EXPECT_EQ(FindModuleResource(m, "METAFILE", "greeting"), nullptr);  // the type counts
  EXPECT_EQ(FindModuleResource(m, "TEXT", "missing"), nullptr);
  // A module without a table, the program without one, a dead handle.
  ModuleHandle plain = LoadModule("qvntestplain.dll");
  ASSERT_NE(plain, 0u);
  EXPECT_EQ(FindModuleResource(plain, "TEXT", "greeting"), nullptr);
  EXPECT_EQ(FindModuleResource(0, "TEXT", "greeting"), nullptr);
  FreeModule(plain);
  FreeModule(m);
  // The module is still mapped, yet its table must no longer be reachable through the dead handle.
  EXPECT_EQ(FindModuleResource(m, "TEXT", "greeting"), nullptr);
}
