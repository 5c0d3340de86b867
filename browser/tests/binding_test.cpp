/*
 * Binds picture-source plug-ins through TLxDll and checks which entries resolve, what Bind answers
 * and which message boxes appear. Each Binding test creates its BoxRecorder before the first Bind,
 * then compares the recorded boxes with the message functions. Such a comparison cannot notice a
 * wrong text, so the Messages test holds those same functions against literal UTF-8 strings.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "messages.h"

using namespace lorvex;
using namespace lxtest;

TEST(Binding, MissingRequiredEntryReportsOnceAndLeavesTheAlbumUnusable) {
  BoxRecorder boxes;
  TLxDll a("lxfakebroken.dll", "/root:/nowhere", "A");
  TLxDll b("lxfakebroken.dll", "/root:/nowhere", "B");
  // Both albums name the same library and both fail, yet a single box is expected: the second
  // failure has to stay quiet.
  EXPECT_EQ(a.Bind(0), 0);
  EXPECT_EQ(b.Bind(1), 0);
  EXPECT_FALSE(a.bound());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgDllBindFailed("lxfakebroken.dll")));
  EXPECT_EQ(boxes.boxes[0].caption, "ﾛｰｳﾞｪｸｽ");
  // The mask 0xF0 cuts out the icon field, which must equal 0x30. A plain bit test would also
  // accept the error icon, 0x10.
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
  // Five calls to four different stubs, spread over two albums, add up to one box, so the report
  // is shared and not kept per entry or per album.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgUnsupported()));
}

TEST(Binding, PluginThatIsNowhereIsReportedByName) {
  BoxRecorder boxes;
  TLxDll a("NoSuchCam.dll", "", "A");
  EXPECT_EQ(a.Bind(3), 0);
  // The album number is kept although the bind failed.
  EXPECT_EQ(a.albumNumber, 3);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgDllNotFound("NoSuchCam.dll")));
  EXPECT_EQ(Binding().lastDllName, "NoSuchCam.dll");
}

TEST(Binding, CompletePluginBindsAllFifteenEntries) {
  BoxRecorder boxes;
  TLxDll a("lxfakecam.dll", "", "A");
  ASSERT_EQ(a.Bind(0), 1);
  // Bind also answers 1 when optional entries are only stubs, so each optional entry has to be
  // asked for by name.
  for (const char* n : {"GetBmpData", "GetBmpIdx", "DeletePicData", "MovePicData", "CopyPicData", "AddBmpData",
                        "SetNotifyProc"}) {
    EXPECT_TRUE(a.HasOwnEntry(n)) << n;
  }
  EXPECT_TRUE(boxes.boxes.empty());
  a.Unload();
  EXPECT_FALSE(a.bound());
}

// The texts as the user reads them, byte for byte (the other tests compare
// with these functions, so a slip in a text would pass them).
TEST(Messages, TextsAreTheBrowsersOwn) {
  struct Case {
    std::string sjis;
    const char* utf8;
  };
  const Case cases[] = {
      {LxCaption(), "ﾛｰｳﾞｪｸｽ"},
      {MsgDllNotFound("snpx.dll"), "DLLﾌｧｲﾙ snpx.dll が見つかりません。再ｲﾝｽﾄｰﾙしてください。"},
      {MsgDllNotLoadable("/p/snpx.so", 193), "DLLﾌｧｲﾙ /p/snpx.so が見つかりません。再ｲﾝｽﾄｰﾙしてください。(193)"},
      {MsgDllBindFailed("snpx.dll"), "DLLﾌｧｲﾙ snpx.dll の読み込みに失敗しました。再ｲﾝｽﾄｰﾙしてください。"},
      {MsgUnsupported(), "ｻﾎﾟｰﾄされていない機能を実行しようとしました"},
      {MsgListFailed(-1), "画像一覧の取得に失敗しました(-1)"},
      {MsgAlbumNotReady(qvn::Sj("旅行")), "「旅行」のｱﾙﾊﾞﾑの準備ができていません"},
      {MsgListAborted(), "読み込みを中止しました。\r\n再開しますか？"},
      {MsgPictureFailed(3), "画像の取得に失敗しました(3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(c.sjis), c.utf8);
}
