// Registered names and window handles: session-wide tables shared by processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QWidget>
#include <set>

#include "qvn/memory/handles.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/names.h"

namespace {

using namespace qvn;

TEST(RegisteredNames, OneNumberPerNameWithoutRegardToCase) {
  const uint32_t a = RegisterClipboardFormatName(Sj("ﾃｯｻﾘｰ32"));
  ASSERT_GE(a, kFirstRegisteredNumber);
  ASSERT_LE(a, kLastRegisteredNumber);
  EXPECT_EQ(RegisterClipboardFormatName(Sj("ﾃｯｻﾘｰ32")), a);
  EXPECT_EQ(RegisterWindowMessageName(Sj("ﾃｯｻﾘｰ32")), a);  // one table for both
  const uint32_t b = RegisterWindowMessageName("QvnMessage");
  EXPECT_NE(b, a);
  EXPECT_EQ(RegisterWindowMessageName("QVNMESSAGE"), b);
  EXPECT_EQ(RegisteredName(b), "QvnMessage");  // as first spelt
  EXPECT_EQ(RegisteredName(a), Sj("ﾃｯｻﾘｰ32"));
  EXPECT_FALSE(RegisteredName(0xBFFF).has_value());
  EXPECT_FALSE(RegisteredName(kLastRegisteredNumber).has_value());
}

TEST(RegisteredNames, RefusesEmptyLongAndZeroBytes) {
  EXPECT_EQ(RegisterWindowMessageName(""), 0u);
  EXPECT_EQ(RegisterWindowMessageName(std::string(256, 'a')), 0u);
  EXPECT_NE(RegisterWindowMessageName(std::string(255, 'a')), 0u);
  EXPECT_EQ(RegisterWindowMessageName(std::string("a\0b", 3)), 0u);
}

// The child registers first; the parent, which never saw the name, gets the
// same number from the session table after the child has ended.
TEST(RegisteredNames, AreTheSameInEveryProcessAndOutliveTheirRegistrar) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint32_t n = RegisterClipboardFormatName("Shared by fork");
    (void)!write(fds[1], &n, sizeof n);
    _exit(0);
  }
  close(fds[1]);
  uint32_t fromChild = 0;
  ASSERT_EQ(read(fds[0], &fromChild, sizeof fromChild), static_cast<ssize_t>(sizeof fromChild));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_NE(fromChild, 0u);
  EXPECT_EQ(RegisteredName(fromChild), "Shared by fork");
  EXPECT_EQ(RegisterClipboardFormatName("SHARED BY FORK"), fromChild);
  EXPECT_NE(RegisterClipboardFormatName("Parent's own"), fromChild);
}

TEST(WindowHandles, AreWindowKindAndNeverReused) {
  ASSERT_TRUE(EnsureApplication());
  std::set<uint32_t> seen;
  for (int i = 0; i < 600; ++i) {  // more than one block of numbers
    QWidget w;
    const uint32_t h = WindowHandleOf(&w);
    ASSERT_EQ(KindOfHandle(h), HandleKind::Window);
    EXPECT_EQ(WidgetFromHandle(h), &w);
    EXPECT_EQ(WindowHandleOf(&w), h);
    EXPECT_TRUE(seen.insert(h).second) << "handle given twice";
  }
  for (uint32_t h : seen) EXPECT_EQ(WidgetFromHandle(h), nullptr);  // all stale now
}

}  // namespace
