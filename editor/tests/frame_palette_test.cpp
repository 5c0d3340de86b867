// The main frame's bars and commands: the item operation panel as a palette
// of two columns with the editor's own button images, the status bar's
// arrows, the framework's file commands in the command table, commands that
// arrive while a modal window is up, and where the figure panel opens.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <map>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "frame_icons.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "shape_attr.h"

using namespace tsly;

namespace {

class FramePalette : public FrameFixture {
 protected:
  void ShowDefault() {
    frame_->show();
    QApplication::processEvents();
  }
  QWidget* PanelButton(int id) { return frame_->findChild<QWidget*>(QString("PanelButton%1").arg(id)); }
  QRect InFrame(QWidget* w) { return QRect(w->mapTo(frame_.get(), QPoint(0, 0)), w->size()); }
};

TEST_F(FramePalette, TheItemPanelIsAPaletteOfTwoColumns) {
  ShowDefault();
  ASSERT_EQ(frame_->size(), QSize(640, 480));
  const int all[] = {1119, 1123, 1118, 1116, 1120, 1121, 1122, 1117, 1387, 1386, 1195, 1388, 1291, 1354, 1165, 1230, 1331};
  for (int id : all) {
    QWidget* b = PanelButton(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_TRUE(b->isVisible()) << id;  // none behind an overflow arrow
  }
  // Nothing of the panel is left for its extension menu.
  auto* panel = frame_->findChild<QToolBar*>("ItemPanel");
  ASSERT_NE(panel, nullptr);
  for (QToolButton* ext : panel->findChildren<QToolButton*>("qt_toolbar_ext_button"))
    EXPECT_FALSE(ext->isVisible());
  // Pairs share their row, left before right.
  const int pairs[][2] = {{1119, 1123}, {1118, 1116}, {1120, 1121}, {1122, 1117},
                          {1387, 1386}, {1195, 1388}, {1291, 1354}, {1230, 1331}};
  for (const auto& p : pairs) {
    const QRect a = InFrame(PanelButton(p[0])), b = InFrame(PanelButton(p[1]));
    EXPECT_EQ(a.top(), b.top()) << p[0];
    EXPECT_LT(a.right(), b.left()) << p[0];
  }
  // The import alone on its row, the sample button below it (twice a
  // button's size), then figure attributes and the browser.
  const QRect import = InFrame(PanelButton(1165));
  for (int id : all) {
    if (id != 1165) {
      EXPECT_NE(InFrame(PanelButton(id)).top(), import.top()) << id;
    }
  }
  EXPECT_EQ(import.left(), InFrame(PanelButton(1119)).left());
  QWidget* sample = frame_->sampleButton();
  ASSERT_NE(sample, nullptr);
  EXPECT_TRUE(sample->isVisible());
  const QRect s = InFrame(sample);
  EXPECT_EQ(s.left(), import.left());
  EXPECT_GE(s.top(), import.bottom() + 6);
  EXPECT_EQ(s.width(), 2 * import.width());
  EXPECT_EQ(s.height(), 2 * import.height());
  EXPECT_LT(s.bottom(), InFrame(PanelButton(1230)).top());
  // The rows follow one another from top to bottom.
  EXPECT_LT(InFrame(PanelButton(1119)).top(), InFrame(PanelButton(1118)).top());
  EXPECT_LT(InFrame(PanelButton(1291)).top(), import.top());
}

TEST_F(FramePalette, ButtonsAndStatusArrowsShowTheirImages) {
  ShowDefault();
  auto* bar = frame_->findChild<QToolBar*>("MainToolBar");
  ASSERT_NE(bar, nullptr);
  for (int id : {57600, 57601, 57603, 57607, 1215, 1392, 1391}) {
    auto* b = frame_->findChild<QToolButton*>(QString("ToolButton%1").arg(id));
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << id;
    const QImage image = b->icon().pixmap(QSize(kButtonImageWidth, kButtonImageHeight)).toImage();
    ASSERT_FALSE(image.isNull()) << id;
    EXPECT_EQ(image.size(), QSize(kButtonImageWidth, kButtonImageHeight)) << id;
  }
  // Every image is drawn, and no two buttons look alike.
  std::map<std::string, int> seen;
  for (int id : {57600, 57601, 57603, 57607, 1215, 1392, 1391, 1119, 1123, 1118, 1116, 1120, 1121, 1122, 1117, 1387,
                 1386, 1195, 1388, 1291, 1354, 1165, 1230, 1331}) {
    const QImage image = CommandIcon(id).pixmap(QSize(kButtonImageWidth, kButtonImageHeight)).toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << id;
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_GT(drawn, 10) << id;
    const std::string bytes(reinterpret_cast<const char*>(image.constBits()), size_t(image.sizeInBytes()));
    EXPECT_TRUE(seen.emplace(bytes, id).second) << id << " looks like " << seen[bytes];
  }
  EXPECT_TRUE(CommandIcon(1134).isNull());
  // The page tabs' arrows: 160 points left, 159 right.
  for (int icon : {159, 160}) {
    const QImage image = StatusArrowIcon(icon).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << icon;
    int left = 0, right = 0;  // ink in the top row's first and last column of the arrow
    for (int y = 0; y < image.height(); ++y) {
      left += qAlpha(image.pixel(1, y)) != 0;
      right += qAlpha(image.pixel(4, y)) != 0;
    }
    if (icon == 159) EXPECT_GT(left, right);
    else EXPECT_GT(right, left);
  }
}

TEST_F(FramePalette, FrameworkCommandsAreEntriesOfTheCommandTable) {
  ShowDefault();
  const std::map<int, const char*> menuTexts = {{57600, "新規作成(&N)"}, {57601, "開く(&O)..."},
                                                {57603, "上書き保存(&S)"}, {57604, "名前を付けて保存(&A)..."},
                                                {57606, "ﾌﾟﾘﾝﾀの設定(&R)..."}, {57664, "ﾊﾞｰｼﾞｮﾝ情報(&A)..."}};
  std::vector<QAction*> menuActions;
  for (QMenu* menu : frame_->menuBar()->findChildren<QMenu*>())
    for (QAction* a : menu->actions()) menuActions.push_back(a);
  auto* bar = frame_->findChild<QToolBar*>("MainToolBar");
  for (const auto& [id, text] : menuTexts) {
    QAction* a = frame_->CommandAction(id);
    ASSERT_NE(a, nullptr) << id;
    EXPECT_EQ(a->text(), QString::fromUtf8(text)) << id;
    // The menu shows the table's own entry; so does the tool bar.
    EXPECT_NE(std::find(menuActions.begin(), menuActions.end(), a), menuActions.end()) << id;
    if (id == 57600 || id == 57601 || id == 57603) {
      EXPECT_TRUE(bar->actions().contains(a)) << id;
    }
  }
  // WM_COMMAND reaches the same handler: the about box and the printer
  // set-up come up once each.
  std::vector<std::string> boxes;
  const qvn::MessageBoxHook oldBoxes = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r.caption);
    return qvn::IDOK;
  });
  std::vector<std::string> dialogs;
  const qvn::DialogHook oldDialogs = qvn::SetDialogHook([&](QDialog& d) {
    dialogs.push_back(d.objectName().toStdString());
    d.reject();
  });
  const uint32_t self = qvn::WindowHandleOf(frame_.get());
  qvn::SendMessage(self, qvn::WM_COMMAND, 57664, 0);
  qvn::SendMessage(self, qvn::WM_COMMAND, 57606, 0);
  qvn::SetDialogHook(oldDialogs);
  qvn::SetMessageBoxHook(oldBoxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ﾊﾞｰｼﾞｮﾝ情報");
  EXPECT_EQ(dialogs.size(), 1u);
  // 57600 gives a new layout.
  LayoutAddPage(ctx_);
  frame_->document()->SetModifiedFlag(false);
  LayoutSetModified(ctx_, 0);
  qvn::SendMessage(self, qvn::WM_COMMAND, 57600, 0);
  EXPECT_EQ(UsedPageCount(frame_->document()->context()), 1);
}

TEST_F(FramePalette, CommandsArrivingUnderADialogWaitUntilItEnds) {
  ShowDefault();
  const uint32_t self = qvn::WindowHandleOf(frame_.get());
  int depth = 0, deepest = 0, runs = 0;
  size_t waitingInside = 0, waitingAfterNotice = 0;
  const qvn::DialogHook old = qvn::SetDialogHook([&](QDialog& d) {
    ++runs;
    deepest = std::max(deepest, ++depth);
    if (runs == 1) {
      // A second clip-art folder command while the first dialog is up, and
      // the notification of the figure panel, which runs at once.
      qvn::SendMessage(self, qvn::WM_COMMAND, 1359, 0);
      waitingInside = frame_->PendingCommandCount();
      qvn::SendMessage(self, qvn::WM_COMMAND, 1410, 0);
      waitingAfterNotice = frame_->PendingCommandCount();
    }
    d.reject();
    --depth;
  });
  qvn::SendMessage(self, qvn::WM_COMMAND, 1359, 0);
  EXPECT_EQ(waitingInside, 1u);
  EXPECT_EQ(waitingAfterNotice, 1u);
  for (int i = 0; i < 100 && (runs < 2 || frame_->PendingCommandCount() > 0); ++i) QTest::qWait(20);
  qvn::SetDialogHook(old);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(deepest, 1);  // never one dialog inside the other
  EXPECT_EQ(frame_->PendingCommandCount(), 0u);
}

TEST_F(FramePalette, TheFigurePanelOpensBelowTheMenuBarOnScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  const struct {
    QPoint at;
    bool onScreenOnly;  // near the screen's corner: moved inside
  } cases[] = {{area.topLeft() + QPoint(60, 40), false}, {area.bottomRight() - QPoint(120, 90), true}};
  for (const auto& c : cases) {
    NewFrame();
    frame_->move(c.at);
    ShowDefault();
    frame_->ShowShapeAttrPanel();
    QApplication::processEvents();
    CShapeAttrDlg* panel = frame_->shapeAttrPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    const QPoint client = frame_->mapToGlobal(QPoint(0, frame_->menuBar()->height()));
    EXPECT_EQ(ClientAreaTopLeft(*frame_), client);
    EXPECT_TRUE(area.contains(panel->frameGeometry())) << panel->frameGeometry().x() << "," << panel->frameGeometry().y();
    if (!c.onScreenOnly) {
      EXPECT_EQ(panel->pos(), client);
    } else {
      EXPECT_LE(panel->pos().x(), client.x());
      EXPECT_LE(panel->pos().y(), client.y());
    }
    // Shown again, it stays where it was left.
    panel->hide();
    panel->move(panel->pos() - QPoint(5, 5));
    const QPoint left = panel->pos();
    frame_->ShowShapeAttrPanel();
    EXPECT_EQ(panel->pos(), left);
  }
}

}  // namespace
