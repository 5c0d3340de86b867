#include <gtest/gtest.h>

#include "fixture.h"
#include "messages.h"

using namespace lorvex;
using namespace lxtest;

TEST(Binding, MissingRequiredEntryReportsOnceAndLeavesTheAlbumUnusable) {
  BoxRecorder boxes;
  TLxDll a("lxfakebroken.dll", "/root:/nowhere", "A");
  TLxDll b("lxfakebroken.dll", "/root:/nowhere", "B");
  EXPECT_EQ(a.Bind(0), 0);
  EXPECT_EQ(b.Bind(1), 0);
  EXPECT_FALSE(a.bound());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgDllBindFailed("lxfakebroken.dll")));
  EXPECT_EQ(boxes.boxes[0].caption, "ﾛｰｳﾞｪｸｽ");
  EXPECT_EQ(boxes.boxes[0].style & 0xF0, qvn::MB_ICONWARNING);
  EXPECT_TRUE(boxes.boxes[0].style & qvn::MB_SETFOREGROUND);
  EXPECT_EQ(boxes.boxes[0].owner, 0u);

  // No operation calls into it: listing reports the album as not ready.
  Engine e;
  TLxNodeInfo info;
  info.album = &a;
  EXPECT_EQ(e.access.GetAlbumInfo(info, 0), 0);
  EXPECT_FALSE(e.access.OpenAlbumOnDemand(info, 0));
  EXPECT_EQ(e.access.GetThumbnail(info, 0), 0u);
}

TEST(Binding, MissingOptionalEntriesAreStubsThatReportOncePerRun) {
  BoxRecorder boxes;
  TLxDll a("lxfakenoopt.dll", "", "A");
  TLxDll b("LXFAKENOOPT.DLL", "", "B");  // looked for lower-cased
  ASSERT_EQ(a.Bind(0), 1);
  ASSERT_EQ(b.Bind(1), 1);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_FALSE(a.HasOwnEntry("GetBmpData"));
  EXPECT_FALSE(a.HasOwnEntry("SetNotifyProc"));
  EXPECT_TRUE(a.HasOwnEntry("GetPicSize"));

  char name[qvn::cam::kAddBmpNameBytes] = "x";
  EXPECT_EQ(a.fn().GetBmpData(0, 1, "\\x", nullptr), 0u);
  EXPECT_EQ(b.fn().GetBmpData(0, 1, "\\x", nullptr), 0u);
  EXPECT_EQ(b.fn().DeletePicData(0, 1, "\\x"), 0);
  EXPECT_EQ(b.fn().AddBmpData(0, 1, name, 0, nullptr), 0);
  EXPECT_EQ(b.fn().SetNotifyProc(1, nullptr, nullptr), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgUnsupported()));
}

TEST(Binding, PluginThatIsNowhereIsReportedByName) {
  BoxRecorder boxes;
  TLxDll a("NoSuchCam.dll", "", "A");
  EXPECT_EQ(a.Bind(3), 0);
  EXPECT_EQ(a.albumNumber, 3);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgDllNotFound("NoSuchCam.dll")));
  EXPECT_EQ(Binding().lastDllName, "NoSuchCam.dll");
}

TEST(Binding, CompletePluginBindsAllFifteenEntries) {
  BoxRecorder boxes;
  TLxDll a("lxfakecam.dll", "", "A");
  ASSERT_EQ(a.Bind(0), 1);
  for (const char* n : {"GetBmpData", "GetBmpIdx", "DeletePicData", "MovePicData", "CopyPicData", "AddBmpData",
                        "SetNotifyProc"}) {
    EXPECT_TRUE(a.HasOwnEntry(n)) << n;
  }
  EXPECT_TRUE(boxes.boxes.empty());
  a.Unload();
  EXPECT_FALSE(a.bound());
}
