// Printing into a file from the print dialog: the PDF writer (or "print to
// file") asks for the file, proposing the layout's name with ".pdf" in the
// folder of the last print (the data folder at first), asks before a file is
// replaced, and writes the chosen file; QVN_PRINT_TO names it without a
// question.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "qvn/ui/filedlg.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_print.h"

using namespace tsly;

namespace {

std::string WriteTwoPageLayout(const std::string& name) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  for (int i = 0; i < 2; ++i) {
    LayoutPage* page = LayoutAddPage(ctx);
    AppendItem(MakeShape(page, false), page);
  }
  const std::string path = qvn::test::MakeTempDir("lay") + "/" + name;
  const LayoutFileResult r = SaveLayoutFile(ctx, path);
  LayoutClose(ctx, 0);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  return path;
}

// One print from the dialog: the PDF writer chosen, the file dialog answered
// with `answer` (empty: the proposed name; "-": cancelled). What the file
// dialog proposed, or "" when none was shown; the boxes shown.
struct PrintRun {
  bool printed = false;
  std::string proposed;
  std::vector<std::string> boxes;
};

PrintRun PrintWithDialog(CMainFrame& frame, const std::string& answer, int boxReply = qvn::IDYES) {
  PrintRun run;
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() == "QvnPrintDialog") {
      qobject_cast<QComboBox*>(qvn::FindControlById(&d, 1139))->setCurrentText("QVN PDF Writer");
      qobject_cast<QAbstractButton*>(qvn::FindControlById(&d, 1))->click();
      return;
    }
    if (auto* f = dynamic_cast<qvn::FileDialog*>(&d)) {
      run.proposed = f->GetPathName();
      if (answer == "-") return d.reject();
      auto* edit = f->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->setText(QString::fromStdString(answer.empty() ? run.proposed : answer));
      d.accept();  // the file dialog's own OK
      return;
    }
    d.reject();
  });
  auto previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    run.boxes.push_back(r.text);
    return boxReply;
  });
  run.printed = PrintDocument(frame, true);
  qvn::SetMessageBoxHook(previous);
  qvn::SetDialogHook({});
  return run;
}

bool IsPdf(const std::string& path) { return qvn::test::ReadFile(path).rfind("%PDF", 0) == 0; }

}  // namespace

TEST(TslyPrintFile, ThePdfWriterAsksForTheFileAndRemembersItsFolder) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  unsetenv("QVN_PRINT_TO");
  const std::string layout = WriteTwoPageLayout("年賀.lay");
  CMainFrame frame(WindowPlacement{});
  ASSERT_TRUE(frame.OpenLayoutFile(layout));

  // The first print proposes the layout's name in the data folder.
  PrintRun first = PrintWithDialog(frame, "");
  const std::string inData = qvn::JoinPath(qvn::DataFolder(), "年賀.pdf");
  EXPECT_TRUE(first.printed);
  EXPECT_EQ(first.proposed, inData);
  EXPECT_TRUE(IsPdf(inData));
  EXPECT_FALSE(qvn::FileExists(qvn::JoinPath(qvn::DataFolder(), "print.pdf")));

  // Another folder chosen; the next print proposes that folder.
  const std::string other = qvn::test::MakeTempDir("prints");
  const std::string chosen = other + "/card.pdf";
  PrintRun second = PrintWithDialog(frame, chosen);
  EXPECT_TRUE(second.printed);
  EXPECT_EQ(second.proposed, inData);
  EXPECT_TRUE(IsPdf(chosen));
  PrintRun third = PrintWithDialog(frame, "-");
  EXPECT_FALSE(third.printed);
  EXPECT_EQ(third.proposed, other + "/年賀.pdf");

  // Replacing a file asks first; "no" leaves the file as it was and prints
  // nothing, "yes" replaces it.
  qvn::test::WriteFile(chosen, "keep");
  PrintRun refused = PrintWithDialog(frame, chosen, qvn::IDNO);
  EXPECT_FALSE(refused.printed);
  ASSERT_EQ(refused.boxes.size(), 1u);
  EXPECT_NE(refused.boxes[0].find("上書きしますか"), std::string::npos);
  EXPECT_EQ(qvn::test::ReadFile(chosen), "keep");
  PrintRun replaced = PrintWithDialog(frame, chosen, qvn::IDYES);
  EXPECT_TRUE(replaced.printed);
  EXPECT_TRUE(IsPdf(chosen));
}

TEST(TslyPrintFile, QvnPrintToWinsWithoutAQuestion) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  const std::string layout = WriteTwoPageLayout("env.lay");
  CMainFrame frame(WindowPlacement{});
  ASSERT_TRUE(frame.OpenLayoutFile(layout));
  const std::string pdf = qvn::test::MakeTempDir("env") + "/named.pdf";
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  PrintRun run = PrintWithDialog(frame, "-");
  unsetenv("QVN_PRINT_TO");
  EXPECT_TRUE(run.printed);
  EXPECT_EQ(run.proposed, "");
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(IsPdf(pdf));
}
