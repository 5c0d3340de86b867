// The main window offscreen, over the real folder plug-in.
#include "mainfrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <filesystem>

#include "fixture.h"
#include "forms.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "testenv.h"

using namespace lorvex;

namespace {

// An album folder with three pictures of known sizes, named in the ini file
// that the first tick merges.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    folder_ = qvn::test::MakeTempDir("album");
    lxtest::WriteBmpPicture(folder_ + "/a.bmp", 40, 30, 1);
    lxtest::WriteBmpPicture(folder_ + "/" + std::string("海.bmp"), 100, 20, 2);
    lxtest::WriteBmpPicture(folder_ + "/c.bmp", 8, 8, 3);
    std::string ini = "[SnpCamDll]\nnDllNum=1\nDllName0=SnpFile.dll\nOption0=/root:" + folder_ +
                      "\nTitle0=" + qvn::SjStr("写真") + "\n[Option]\nnFolderViewMode=" + std::to_string(mode_) +
                      "\nnLorvexMode=0\nfViewToolBar=1\nfViewStatusBar=1\n";
    qvn::test::WriteFile(qvn::JoinPath(qvn::DataFolder(), "Lorvex4.ini"), ini);
    main_ = std::make_unique<TMainFrm>();
    main_->show();
    WaitUntil([&] { return main_->lxEnable() == 1; });
  }
  void TearDown() override {
    main_->close();
    main_.reset();
  }
  template <class F>
  static bool WaitUntil(F done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  QTreeWidgetItem* AlbumItem() { return main_->treeView()->topLevelItem(0); }
  void ExpandAlbum() {
    AlbumItem()->setExpanded(true);
    ASSERT_TRUE(WaitUntil([&] { return AlbumItem()->childCount() == 3; }));
  }
  QTreeWidgetItem* PictureItem(const char* utf8Name) {
    for (int i = 0; i < AlbumItem()->childCount(); ++i)
      if (AlbumItem()->child(i)->text(0) == QString::fromUtf8(utf8Name)) return AlbumItem()->child(i);
    return nullptr;
  }

  int mode_ = kReport;
  std::string folder_;
  std::unique_ptr<TMainFrm> main_;
};

}  // namespace

TEST_F(MainWindow, OpensDisabledAndIsUsableAfterTheFirstTick) {
  TMainFrm fresh;
  EXPECT_FALSE(fresh.isEnabled());
  EXPECT_EQ(fresh.lxEnable(), 0);
  EXPECT_EQ(fresh.treeView()->topLevelItemCount(), 0);  // no albums before the tick
  fresh.show();
  ASSERT_TRUE(WaitUntil([&] { return fresh.lxEnable() == 1; }));
  EXPECT_TRUE(fresh.isEnabled());
  ASSERT_EQ(fresh.treeView()->topLevelItemCount(), 1);
  EXPECT_EQ(fresh.treeView()->topLevelItem(0)->text(0), QString::fromUtf8("写真"));
  fresh.close();
}

TEST_F(MainWindow, ExpandingAnAlbumListsItAndFillsTheReport) {
  ExpandAlbum();
  EXPECT_EQ(main_->statusText(), QString::fromUtf8("画像数：3"));
  ASSERT_EQ(main_->listModel()->rowCount(), 3);
  // Sort by size: larger first, then smaller first on a second click.
  const int sizeColumn = 1;
  auto firstName = [&] { return main_->listModel()->item(0, 0)->text(); };
  auto lastName = [&] { return main_->listModel()->item(2, 0)->text(); };
  QMetaObject::invokeMethod(main_.get(), [&] { main_->findChild<QHeaderView*>()->sectionClicked(sizeColumn); });
  QApplication::processEvents();
  EXPECT_EQ(firstName(), QString::fromUtf8("海.bmp"));  // 100 x 20 is the largest file
  EXPECT_EQ(lastName(), QString::fromUtf8("c.bmp"));
  QMetaObject::invokeMethod(main_.get(), [&] { main_->findChild<QHeaderView*>()->sectionClicked(sizeColumn); });
  QApplication::processEvents();
  EXPECT_EQ(firstName(), QString::fromUtf8("c.bmp"));
  // The size column reads "1,234Byte".
  EXPECT_TRUE(main_->listModel()->item(0, 1)->text().endsWith("Byte"));
}

TEST_F(MainWindow, APictureShowsInThePictureViewAndItsInformation) {
  ExpandAlbum();
  QTreeWidgetItem* pic = PictureItem("a.bmp");
  ASSERT_NE(pic, nullptr);
  main_->treeView()->setCurrentItem(pic);
  QApplication::processEvents();
  EXPECT_EQ(main_->pictureView()->picture().size(), QSize(40, 30));
  EXPECT_TRUE(main_->statusText().startsWith(QString::fromUtf8("a.bmp  ｻｲｽﾞ: 40 x 30 dot  16777216 色 24 bit/pixel [")))
      << main_->statusText().toStdString();
  main_->SetPictureMode(1, true);
  QApplication::processEvents();
  const QStringList lines = main_->memo()->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 8);
  EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("ﾌｧｲﾙ名     ：")));
  EXPECT_TRUE(lines[0].endsWith("/a.bmp")) << lines[0].toStdString();
  EXPECT_EQ(lines[7], QString::fromUtf8("コメント   ：a.bmp"));
  EXPECT_EQ(main_->panes()->currentWidget(), main_->memo());
}

TEST_F(MainWindow, GridClicksMakeTheCellCurrent) {
  main_->SetFolderViewMode(kThumbNail, false);
  ExpandAlbum();
  main_->treeView()->setCurrentItem(AlbumItem());
  QApplication::processEvents();
  ASSERT_EQ(main_->panes()->currentWidget()->objectName(), "ScrollBox1");
  const ThumbGrid g = main_->gridGeometry();
  EXPECT_EQ(main_->grid()->height(), g.height(3));
  // Every thumbnail is made in the event loop, never inside a paint.
  main_->grid()->repaint();
  WaitUntil([&] { return !main_->thumbnailsPending(); });
  EXPECT_FALSE(main_->thumbnailsPending());
  const GridPoint second = g.cellOrigin(1);
  QMetaObject::invokeMethod(main_->grid(), [&] { Q_EMIT main_->grid()->cellClicked(QPoint(second.x + 2, second.y + 2)); });
  QApplication::processEvents();
  ASSERT_NE(main_->albumTree().currentItem(), nullptr);
  const std::string name = qvn::FieldText(main_->albumTree().currentItem()->rec.name, 48);
  EXPECT_EQ(main_->statusText().toStdString(), qvn::SjisToUtf8(name));
  // A click beyond the entries changes nothing.
  const GridPoint far = g.cellOrigin(9);
  QMetaObject::invokeMethod(main_->grid(), [&] { Q_EMIT main_->grid()->cellClicked(QPoint(far.x + 2, far.y + 2)); });
  QApplication::processEvents();
  EXPECT_EQ(qvn::FieldText(main_->albumTree().currentItem()->rec.name, 48), name);
}

TEST_F(MainWindow, TheVersionWindowClearsTheReadyFlagWhileShown) {
  int seen = -1;
  qvn::SetDialogHook([&](QDialog& d) {
    seen = main_->lxEnable();
    d.accept();
  });
  main_->VersionInfoCommand();
  qvn::SetDialogHook(nullptr);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(main_->lxEnable(), 1);
}

TEST_F(MainWindow, ListAllShowsTheProgressWindowAndRestoresTheFlag) {
  main_->treeView()->setCurrentItem(AlbumItem());
  QApplication::processEvents();
  main_->ListAll();
  EXPECT_EQ(AlbumItem()->childCount(), 3);
  EXPECT_FALSE(main_->progressWindow()->isVisible());
  EXPECT_EQ(main_->lxEnable(), 1);
}

TEST_F(MainWindow, ClosingClearsTheTreeAndSavesTheViewMode) {
  main_->SetFolderViewMode(kSmallIcon, false);
  ExpandAlbum();
  main_->close();
  EXPECT_EQ(main_->treeView()->topLevelItemCount(), 0);
  EXPECT_EQ(main_->albumTree().recordCount(), 0u);
  EXPECT_EQ(main_->lxEnable(), 0);
  main_.reset();  // destroying saves the configuration
  TLxReg saved;
  saved.LoadRegistry();
  EXPECT_EQ(saved.nFolderViewMode, kSmallIcon);
  EXPECT_EQ(saved.albumCount, 1);
  main_ = std::make_unique<TMainFrm>();  // for TearDown
}

TEST_F(MainWindow, ANewAlbumWithoutAKindIsAFolderAlbumOnTheDataFolder) {
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(main_->lxEnable(), 0);  // the dialog clears the ready flag while shown
    d.findChild<QLineEdit*>("Edit1")->setText(QString::fromUtf8("新しい旅行"));
    d.accept();
  });
  main_->NewAlbumCommand();
  qvn::SetDialogHook(nullptr);
  EXPECT_EQ(main_->lxEnable(), 1);
  ASSERT_EQ(main_->config().albumCount, 2);
  lorvex::TLxDll& album = *main_->config().albums[1];
  EXPECT_EQ(album.DllName, "snpfile.dll");
  EXPECT_EQ(album.Option, TLxReg::DefaultOption());
  ASSERT_EQ(main_->treeView()->topLevelItemCount(), 2);
  EXPECT_EQ(main_->treeView()->topLevelItem(1)->text(0), QString::fromUtf8("新しい旅行"));
  EXPECT_EQ(main_->treeView()->currentItem(), main_->treeView()->topLevelItem(1));
}

TEST_F(MainWindow, ACancelledNewAlbumAddsNothing) {
  qvn::SetDialogHook([](QDialog& d) { d.reject(); });
  main_->NewAlbumCommand();
  qvn::SetDialogHook(nullptr);
  EXPECT_EQ(main_->config().albumCount, 1);
  EXPECT_EQ(main_->treeView()->topLevelItemCount(), 1);
}

TEST_F(MainWindow, DeletingAnAlbumAsksWithoutABeepAndLeavesItOutOfTheSave) {
  main_->treeView()->setCurrentItem(AlbumItem());
  QApplication::processEvents();
  {
    lxtest::BoxRecorder boxes(qvn::IDOK);
    main_->DeleteCommand();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "「写真」のｱﾙﾊﾞﾑを削除してもよろしいですか？");
    EXPECT_EQ(boxes.boxes[0].caption, "ﾛｰｳﾞｪｸｽ");
    EXPECT_FALSE(boxes.boxes[0].beep);
  }
  EXPECT_EQ(main_->treeView()->topLevelItemCount(), 0);
  EXPECT_EQ(main_->config().albums[0]->deleted, 1);
  main_->close();
  main_.reset();  // saves the configuration without the deleted album
  TLxReg saved;
  saved.LoadRegistry();
  EXPECT_EQ(saved.albumCount, 0);
  main_ = std::make_unique<TMainFrm>();  // for TearDown
}
