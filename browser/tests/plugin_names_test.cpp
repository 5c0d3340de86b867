// Plug-ins are found by name only (the program's folder, then the module
// search path): a name with a folder part never loads a library, whoever
// configured or sent it.
#include <gtest/gtest.h>

#include "fixture.h"
#include "messages.h"
#include "qvn/text/text.h"
#include "testenv.h"

using namespace lorvex;
using namespace lxtest;

TEST(PluginNames, ANameWithAFolderIsRefusedAsNotFound) {
  const std::string real = qvn::test::BinDir() + "/lxfakecam.so";
  for (const std::string& name : {real, std::string("../bin/lxfakecam.dll"), std::string("sub\\lxfakecam.dll"),
                                   qvn::test::BinDir() + "\\lxfakecam.dll"}) {
    SCOPED_TRACE(name);
    BoxRecorder boxes;
    TLxDll a(name, "", "A");
    EXPECT_EQ(a.Bind(0), 0);
    EXPECT_FALSE(a.bound());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U8(MsgDllNotFound(name)));
  }
}

TEST(PluginNames, OnlyARealSeparatorCounts) {
  EXPECT_TRUE(IsPluginName("lxfakecam.dll"));
  // "ソ" ends in the byte of a backslash: a trail byte, not a separator.
  EXPECT_TRUE(IsPluginName(qvn::Sj("ソフト.dll")));
  EXPECT_FALSE(IsPluginName(""));
  EXPECT_FALSE(IsPluginName("/lxfakecam.so"));
  EXPECT_FALSE(IsPluginName("a\\b.dll"));
  // The same name without its folder still binds.
  BoxRecorder boxes;
  TLxDll a("LXFAKECAM.DLL", "", "A");
  EXPECT_EQ(a.Bind(0), 1);
  a.Unload();
}
