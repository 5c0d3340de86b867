// The private clipboard format between two processes under a real X server:
// a peer copies a page of every item kind, this process pastes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <string>

#include "layout_clipboard.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"
#include "sample_items.h"
#include "testenv.h"

extern char** environ;

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Waits, serving this process's events, until the file exists or the time
// is up.
bool WaitForFile(const std::string& path, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents();
    usleep(10000);
  }
  return true;
}

// Reaps the peer within the time, killing it when it does not end.
int Reap(pid_t pid, int seconds) {
  int status = 0;
  for (int i = 0; i < seconds * 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(LayoutClipboardAcrossProcesses, ItemsCopiedInOneProcessArePastedInAnother) {
  ASSERT_TRUE(qvn::EnsureApplication());
  const std::string dir = qvn::test::MakeTempDir("clip");
  const std::string ready = dir + "/ready", done = dir + "/done";
  const std::string peer = qvn::test::BinDir() + "/layout_clip_peer";
  const char* args[] = {peer.c_str(), ready.c_str(), done.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, peer.c_str(), nullptr, nullptr, const_cast<char* const*>(args), environ), 0);
  const bool copied = WaitForFile(ready, 30);

  LayoutContext* expected = LayoutOpen(0, 1);
  AddEveryKind(LayoutCurrentPage(expected));
  // The object record's item is not on the clipboard: it refers to nothing.
  for (ItemHeader* item : Items(LayoutCurrentPage(expected)))
    if (item->kind == kItemCntr) reinterpret_cast<CntrItem*>(item)->clientKey = -1;
  LayoutContext* target = LayoutOpen(0, 0);
  int32_t pasted = 0;
  if (copied) pasted = PasteFromClipboard(target);
  if (FILE* f = std::fopen(done.c_str(), "w")) std::fclose(f);
  EXPECT_EQ(Reap(pid, 20), 0);

  ASSERT_TRUE(copied) << "the peer did not copy";
  EXPECT_EQ(pasted, 1);
  EXPECT_EQ(CanonicalList(ListFromId(LayoutCurrentPage(target)->items)),
            CanonicalList(ListFromId(LayoutCurrentPage(expected)->items)));
  for (ItemHeader* item : Items(LayoutCurrentPage(target))) EXPECT_EQ(item->selected, 1);
  LayoutClose(target, 0);
  LayoutClose(expected, 1);
}

}  // namespace
