// The layout document: its context, title, unsaved-changes question and the
// words of a failed load or save.
#include <gtest/gtest.h>

#include "layout_context.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// Answers every box with `answer` and keeps what was asked.
struct Boxes {
  std::vector<qvn::MessageBoxRequest> asked;
  qvn::MessageBoxHook old;
  explicit Boxes(int answer) {
    old = qvn::SetMessageBoxHook([this, answer](const qvn::MessageBoxRequest& r) {
      asked.push_back(r);
      return answer;
    });
  }
  ~Boxes() { qvn::SetMessageBoxHook(old); }
};

}  // namespace

TEST(TslyDocument, ANewLayoutHasAContextAPageAndTheTitleNew) {
  CTsy2Doc doc(0, true);
  ASSERT_NE(doc.context(), nullptr);
  EXPECT_NE(LayoutCurrentPage(doc.context()), nullptr);
  EXPECT_EQ(doc.title(), qvn::Sj("新規"));
  EXPECT_FALSE(doc.IsModified());
  LayoutContext* before = doc.context();
  before->modified = 1;
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.OnNewDocument(0));
  EXPECT_NE(doc.context(), nullptr);
  EXPECT_FALSE(doc.IsModified());
}

TEST(TslyDocument, EitherFlagMeansUnsavedChanges) {
  CTsy2Doc doc(0, true);
  doc.SetModifiedFlag(true);
  EXPECT_TRUE(doc.IsModified());
  doc.SetModifiedFlag(false);
  doc.context()->modified = 1;
  EXPECT_TRUE(doc.IsModified());
}

TEST(TslyDocument, NothingUnsavedAsksNothing) {
  CTsy2Doc doc(0, true);
  Boxes boxes(qvn::IDCANCEL);
  EXPECT_TRUE(doc.SaveModified(0));
  EXPECT_TRUE(boxes.asked.empty());
}

TEST(TslyDocument, TheQuestionAnswers) {
  struct Case {
    int answer;
    bool saveAsResult;
    bool goOn;
    int saveAsCalls;
  } cases[] = {
      {qvn::IDCANCEL, true, false, 0},
      {qvn::IDNO, true, true, 0},
      {qvn::IDYES, true, true, 1},   // no path: the save-as step
      {qvn::IDYES, false, false, 1},  // not saved: cancel
  };
  for (const Case& c : cases) {
    CTsy2Doc doc(0, true);
    doc.SetModifiedFlag(true);
    int calls = 0;
    doc.saveAs = [&] {
      ++calls;
      return c.saveAsResult;
    };
    Boxes boxes(c.answer);
    EXPECT_EQ(doc.SaveModified(0), c.goOn) << c.answer;
    EXPECT_EQ(calls, c.saveAsCalls);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].style & 0xF, qvn::MB_YESNOCANCEL);
    EXPECT_NE(boxes.asked[0].text.find("新規"), std::string::npos);  // the hook sees UTF-8
  }
}

TEST(TslyDocument, AFailedOpenKeepsTheLayoutAndSaysWhy) {
  CTsy2Doc doc(0, true);
  LayoutContext* before = doc.context();
  Boxes boxes(qvn::IDOK);
  const std::string missing = qvn::test::MakeTempDir("doc") + "/missing.lay";
  EXPECT_FALSE(doc.OnOpenDocument(missing, 0));
  EXPECT_EQ(doc.context(), before);
  EXPECT_EQ(doc.title(), qvn::Sj("新規"));
  ASSERT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(boxes.asked[0].caption, "ｴﾗｰ");
  EXPECT_EQ(boxes.asked[0].text.rfind("文書読込中にｴﾗｰが発生しました", 0), 0u);
  EXPECT_TRUE(boxes.asked[0].style & qvn::MB_ICONEXCLAMATION);
}

TEST(TslyDocument, ErrorTextsByKind) {
  LayoutFileResult damaged;
  damaged.status = LayoutFileStatus::Damaged;
  EXPECT_EQ(LayoutFileErrorText(damaged, false, "/tmp/x.lay"),
            qvn::Sj("文書読込中にｴﾗｰが発生しました(CArchiveException)。\r\nﾌｧｲﾙﾌｫｰﾏｯﾄが正しくありません。"));
  LayoutFileResult failed;
  failed.status = LayoutFileStatus::Failed;
  EXPECT_EQ(LayoutFileErrorText(failed, true, "/tmp/x.lay"), qvn::Sj("文書保存中にｴﾗｰが発生しました。\r\n"));
  EXPECT_FALSE(IsDiskFull("/tmp/x.lay"));
}

TEST(TslyDocument, SavingWithoutAPathRunsTheSaveAsStep) {
  CTsy2Doc doc(0, true);
  int calls = 0;
  doc.saveAs = [&] {
    ++calls;
    return true;
  };
  EXPECT_TRUE(doc.OnFileSave(0));
  EXPECT_EQ(calls, 1);
}
