// The command line, the dialogs library's binding and its stub, the
// imaging control's registration and the postcard paper by name.
#include <gtest/gtest.h>

#include "qvn/imaging.h"
#include "qvn/settings/registry.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "tsly_app.h"

using namespace tsly;

// Tries the command-line parser against a table of argument lists, then the process-wide TsyDll in
// its unbound and bound states, then the paper lookup on literal lists. The binding tests share
// the imaging control's ClassesRoot key and the one TsyDll instance, so each deletes or writes the
// key before it looks at the result. Load depends on that registration: with the key gone the
// slots stay null and Call answers through a stub, with it present the slots are filled until Free
// empties them.
TEST(TslyCommandLine, FilesSwitchesAndNothing) {
  struct Case {
    std::vector<std::string> args;
    TslyCommand::Kind kind;
    std::string file;
  } cases[] = {
      {{}, TslyCommand::Kind::New, ""},
      {{"a.lay"}, TslyCommand::Kind::Open, "a.lay"},
      {{"/p", "a.lay"}, TslyCommand::Kind::Print, "a.lay"},
      {{"a.lay", "-P"}, TslyCommand::Kind::Print, "a.lay"},
      {{"/p"}, TslyCommand::Kind::New, ""},
      {{"/Embedding"}, TslyCommand::Kind::Embedding, ""},
      {{"-automation"}, TslyCommand::Kind::Embedding, ""},
      {{"/dde"}, TslyCommand::Kind::New, ""},
      {{"/home/u/a.lay"}, TslyCommand::Kind::Open, "/home/u/a.lay"},
      {{"/p", "/home/u/a.lay"}, TslyCommand::Kind::Print, "/home/u/a.lay"},
      {{"-"}, TslyCommand::Kind::Open, "-"},
  };
  for (const Case& c : cases) {
    const TslyCommand cmd = ParseTslyCommandLine(c.args);
    EXPECT_EQ(cmd.kind, c.kind) << (c.args.empty() ? "" : c.args[0]);
    // For an Embedding start cmd.file is left unchecked, so the empty strings in those rows
    // promise nothing about it.
    if (c.kind != TslyCommand::Kind::Embedding) {
      EXPECT_EQ(cmd.file, c.file);
    }
  }
}

TEST(TslyBinding, TheImagingControlCountsAsRegisteredOnceItsRegistrationIsWritten) {
  qvn::RegDeleteKey(qvn::RegRoot::ClassesRoot, std::string("CLSID\\") + qvn::kImagingControlClsid);
  EXPECT_FALSE(IsImgControlRegistered());
  EXPECT_TRUE(qvn::RegisterImagingControlClass());
  EXPECT_TRUE(IsImgControlRegistered());
  EXPECT_TRUE(qvn::RegisterImagingControlClass());  // a second start finds it there
}

TEST(TslyBinding, WithoutTheControlEverySlotStaysAStubAndTheStubSpeaksOnce) {
  qvn::RegDeleteKey(qvn::RegRoot::ClassesRoot, std::string("CLSID\\") + qvn::kImagingControlClsid);
  std::vector<std::string> boxes;
  auto old = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(std::string(r.text));
    return qvn::IDOK;
  });
  TsyDll& dll = TsyDll::Instance();
  // The instance outlives each test, so an earlier stub call could have used up the single message
  // and left boxes empty.
  dll.ResetStubMessage();
  dll.Load();
  EXPECT_FALSE(dll.loaded());
  for (int i = 0; i < static_cast<int>(TsySlot::Count); ++i) EXPECT_EQ(dll.Export(static_cast<TsySlot>(i)), nullptr);
  EXPECT_EQ((dll.Call<int32_t, uint32_t>(TsySlot::SetParentWnd, 0u)), 0);
  EXPECT_EQ((dll.Call<uint32_t, uint32_t>(TsySlot::RotateDIB, 5u)), 0u);
  // Two calls on two different slots give one box: the message is counted for the whole library,
  // not per slot.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ﾌｧｲﾙの読み込みに失敗しました。再ｲﾝｽﾄｰﾙしてください。");  // the hook sees UTF-8
  qvn::SetMessageBoxHook(old);
}

TEST(TslyBinding, WithTheControlRegisteredTheLibraryIsBoundByName) {
  ASSERT_TRUE(qvn::RegisterImagingControlClass());
  TsyDll& dll = TsyDll::Instance();
  dll.Load();
  ASSERT_TRUE(dll.loaded());
  EXPECT_NE(dll.Export(TsySlot::RenderDIB), nullptr);
  EXPECT_NE(dll.Export(TsySlot::FormatString), nullptr);
  EXPECT_STREQ(TsySlotName(TsySlot::DoChgDirDlg), "DoChgDirDlg");
  EXPECT_STREQ(TsySlotName(TsySlot::FormatString), "FormatString");
  // Free leaves the shared instance unbound, and the slot pointers go back to null.
  dll.Free();
  EXPECT_FALSE(dll.loaded());
  EXPECT_EQ(dll.Export(TsySlot::RenderDIB), nullptr);
}

TEST(TslyPostcardPaper, TheLastPaperWithOneOfTheFiveNamesWins) {
  using Papers = std::vector<std::pair<int16_t, std::string>>;
  EXPECT_EQ(FindPostcardPaper(Papers{{9, "A4"}, {70, qvn::Sj("ハガキ")}}), 70);
  EXPECT_EQ(FindPostcardPaper(Papers{{9, "A4"}, {11, "Letter"}}), -1);
  // Both names match, and 44 replaces 43, so the scan must not stop at the first hit.
  EXPECT_EQ(FindPostcardPaper(Papers{{43, qvn::Sj("はがき 100 x 148 mm")}, {44, qvn::Sj("はがき")}}), 44);
  // The name of 51 contains that of a postcard but is not one of the five, so 50 stays.
  EXPECT_EQ(FindPostcardPaper(Papers{{50, qvn::Sj("はがき (100 x 148 mm)")}, {51, qvn::Sj("往復はがき")}}), 50);
  EXPECT_EQ(FindPostcardPaper(Papers{{60, qvn::Sj("ハガキ 100 x 147 mm")}}), 60);
  EXPECT_EQ(FindPostcardPaper(Papers{{61, qvn::Sj("ハガキ ")}}), -1);  // exact names only
}
