// The real boxes and dialogs, under a private X server: a timer plays the
// person in front of the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"

namespace {

using namespace qvn;

// Calls `act` with the modal window once it is up.
void WhenModalShows(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(20);
}

TEST(RealBox, PersonAnswersTheBox) {
  ASSERT_NE(EnsureApplication(), nullptr);
  ASSERT_TRUE(HaveDisplay());
  QString title, text;
  QStringList labels;
  QString def;
  WhenModalShows([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    for (QAbstractButton* b : box->buttons()) labels << b->text();
    def = box->defaultButton() ? box->defaultButton()->text() : QString();
    for (QAbstractButton* b : box->buttons()) {
      if (b->text().startsWith(QString::fromUtf8("いいえ"))) b->click();
    }
  });
  EXPECT_EQ(ShowMessageBox(0, "a<b>\r\nc", "\x8c\x78\x8d\x90", MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_SETFOREGROUND),
            IDNO);
  EXPECT_EQ(title, QString::fromUtf8("警告"));
  EXPECT_EQ(text, "a<b>\nc");
  EXPECT_EQ(labels.size(), 3);
  EXPECT_TRUE(def.startsWith(QString::fromUtf8("いいえ")));

  WhenModalShows([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(ShowMessageBox(0, "t", "c", MB_OKCANCEL | MB_TOPMOST), IDCANCEL);
}

TEST(RealBox, RunModalRunsARealLoop) {
  ASSERT_NE(EnsureApplication(), nullptr);
  QDialog d;
  WhenModalShows([](QWidget* w) { static_cast<QDialog*>(w)->done(9); });
  EXPECT_EQ(RunModal(d), 9);
  WhenModalShows([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(RunModal(d), QDialog::Rejected);
}

TEST(RealBox, AUsedUpReplyListOrScriptNeverWaitsForAPerson) {
  ASSERT_NE(EnsureApplication(), nullptr);
  ASSERT_TRUE(HaveDisplay());
  // Should a real box or dialog come up after all, the "person" answers
  // what the scripted run would not, so a fault fails instead of hanging.
  bool shown = false;
  QTimer person;
  QObject::connect(&person, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    shown = true;
    if (auto* d = qobject_cast<QDialog*>(w); d && !qobject_cast<QMessageBox*>(w)) {
      d->done(9);
    } else {
      QTest::keyClick(w, Qt::Key_Escape);
    }
  });
  person.start(20);

  setenv("QVN_MSGBOX_REPLY", "NO", 1);
  EXPECT_EQ(ShowMessageBox(0, "t", "c", MB_YESNO), IDNO);
  EXPECT_EQ(ShowMessageBox(0, "t", "c", MB_OKCANCEL), IDOK);  // used up: the default
  unsetenv("QVN_MSGBOX_REPLY");

  const std::string script = test::MakeTempDir("script") + "/dialogs.jsonl";
  test::WriteFile(script, "\n");  // no line for any dialog
  setenv("QVN_DIALOG_SCRIPT", script.c_str(), 1);
  QDialog d;
  EXPECT_EQ(RunModal(d), QDialog::Rejected);
  unsetenv("QVN_DIALOG_SCRIPT");
  EXPECT_FALSE(shown);
}

}  // namespace
