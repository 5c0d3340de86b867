// The main window offscreen, over the real folder plug-in.
#include "mainfrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeWidget>
#include <QAbstractButton>
#include <QAction>
#include <csignal>
#include <functional>
#include <tiffio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <map>
#include <set>

#include "bmpbuild.h"
#include "eventwait.h"
#include "fixture.h"
#include "forms.h"
#include "icons.h"
#include "qvn/imaging.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "startup.h"
#include "testenv.h"
#include "thumbfiles.h"
#include "typing.h"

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
    // Each test starts without thumbnails of another test in the cache.
    for (const char* name : {"Lorvex4.dat", "Lorvex4.idx"})
      std::filesystem::remove(qvn::JoinPath(qvn::DataFolder(), name));
    main_ = std::make_unique<TMainFrm>();
    main_->show();
    WaitUntil([&] { return main_->lxEnable() == 1; });
  }
  void TearDown() override {
    main_->close();
    main_.reset();
  }
  template <class F>
  static bool WaitUntil(F done) { return lxtest::WaitUntil(done, 3000); }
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

// The title is held to the 31 bytes its record field keeps: typing past
// them and a paste that would go past them are refused, so what the field
// shows is the album's title.
TEST_F(MainWindow, ANewAlbumsTitleTakesAtMostThirtyOneBytes) {
  const QString wide = QString::fromUtf8("春の京都と奈良の旅行写真集二〇二四年版の記録");  // 2 bytes each
  QString shown;
  qvn::SetDialogHook([&](QDialog& d) {
    auto* edit = d.findChild<QLineEdit*>("Edit1");
    edit->insert(wide.left(20));  // a paste of 40 bytes
    EXPECT_EQ(edit->text(), QString());
    qvn::test::TypeText(edit, wide.left(20));
    EXPECT_EQ(edit->text(), wide.left(15));
    qvn::test::TypeText(edit, "ab");
    EXPECT_EQ(edit->text(), wide.left(15) + "a");
    shown = edit->text();
    d.accept();
  });
  main_->NewAlbumCommand();
  qvn::SetDialogHook(nullptr);
  ASSERT_EQ(main_->config().albumCount, 2);
  EXPECT_EQ(main_->config().albums[1]->Title, qvn::Utf8ToSjisLossy(shown.toStdString()));
  EXPECT_EQ(main_->treeView()->topLevelItem(1)->text(0), shown);
}

// A character without a CP932 form never reaches the title: typed or pasted,
// it is refused, so the field shows what the album keeps. The wave dash has
// a form (shown back as the full-width tilde the form reads as).
TEST_F(MainWindow, ANewAlbumsTitleRefusesCharactersWithoutACp932Form) {
  qvn::SetDialogHook([&](QDialog& d) {
    auto* edit = d.findChild<QLineEdit*>("Edit1");
    // A paste that brings in one such character is refused whole.
    const QStringList pastes = {QString::fromUtf8("〜€"), QString::fromUtf8("〜")};
    EXPECT_EQ(qvn::test::TypeThenPaste(edit, QString::fromUtf8("€😀¥x"), pastes),
              QStringList({"x", "x", QString::fromUtf8("x〜")}));
    d.findChild<QPushButton*>("BBOk")->click();
  });
  main_->NewAlbumCommand();
  qvn::SetDialogHook(nullptr);
  ASSERT_EQ(main_->config().albumCount, 2);
  EXPECT_EQ(main_->config().albums[1]->Title, "x\x81\x60");
  EXPECT_EQ(main_->treeView()->topLevelItem(1)->text(0), QString::fromUtf8("x～"));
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

TEST_F(MainWindow, AStopSignalClosesTheWindowAsTheUserDoesAndKeepsEveryThumbnail) {
  main_->SetFolderViewMode(kThumbNail, false);
  ExpandAlbum();
  main_->treeView()->setCurrentItem(AlbumItem());
  QApplication::processEvents();
  main_->grid()->repaint();
  ASSERT_TRUE(WaitUntil([&] { return !main_->thumbnailsPending(); }));
  {
    StopSignals stop;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    RunMainWindow(*main_, stop);
  }
  // The window's own close ran: the tree is cleared, which saves the index.
  EXPECT_FALSE(main_->isVisible());
  EXPECT_EQ(main_->albumTree().recordCount(), 0u);
  EXPECT_EQ(main_->lxEnable(), 0);
  const std::string dat = qvn::test::ReadFile(DefaultCacheDataPath());
  std::optional<ThumbIndex> index = ThumbIndex::Parse(qvn::test::ReadFile(DefaultCacheIdxPath()), std::nullopt);
  ASSERT_TRUE(index);
  // Every thumbnail of this run is indexed, and nothing follows the last
  // record the index points at.
  uint64_t end = 0;
  int named = 0;
  index->ForEachEntry([&](const IdxEntry& e) {
    std::optional<std::string_view> rec = DataRecordIn(dat, e.offset);
    ASSERT_TRUE(rec) << e.name;
    end = std::max<uint64_t>(end, static_cast<uint64_t>(e.offset) + 4 + rec->size());
    named += e.name == "A.BMP" || e.name == "C.BMP" || e.name == qvn::Sj("海") + std::string(".BMP");
  });
  EXPECT_GE(named, 3);
  EXPECT_EQ(end, dat.size());
  main_.reset();  // destroying saves the configuration
  TLxReg saved;
  saved.LoadRegistry();
  EXPECT_EQ(saved.nFolderViewMode, kThumbNail);
  main_ = std::make_unique<TMainFrm>();  // for TearDown
}

// Press, release, double click, release: the last release ends the double
// click and selects nothing in the folder the double click opened.
TEST_F(MainWindow, TheReleaseOfADoubleClickIsNoClick) {
  const std::string sub = folder_ + "/0sub";
  std::filesystem::create_directory(sub);
  lxtest::WriteBmpPicture(sub + "/x.bmp", 10, 10, 4);
  lxtest::WriteBmpPicture(sub + "/y.bmp", 10, 10, 5);
  main_->SetFolderViewMode(kThumbNail, false);
  AlbumItem()->setExpanded(true);
  ASSERT_TRUE(WaitUntil([&] { return AlbumItem()->childCount() == 4; }));
  main_->treeView()->setCurrentItem(AlbumItem());
  QApplication::processEvents();
  const LxNode* album = main_->albumTree().selected();
  ASSERT_NE(album, nullptr);
  int folderIndex = -1;
  for (size_t i = 0; i < album->children().size(); ++i)
    if (album->children()[i]->info()->kind == kNodeFolder) folderIndex = static_cast<int>(i);
  ASSERT_GE(folderIndex, 0);
  ASSERT_LT(folderIndex, 2);  // a picture of the opened folder lies under the same point
  const GridPoint o = main_->gridGeometry().cellOrigin(folderIndex);
  const QPointF pos(o.x + 3, o.y + 3);
  auto send = [&](QEvent::Type type) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, pos, main_->grid()->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(main_->grid(), &ev);
    QApplication::processEvents();
  };
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  send(QEvent::MouseButtonDblClick);
  send(QEvent::MouseButtonRelease);
  const LxNode* opened = main_->albumTree().selected();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->info()->kind, kNodeFolder);
  EXPECT_EQ(opened->children().size(), 2u);
  EXPECT_EQ(main_->albumTree().currentItem(), opened->info());
  EXPECT_EQ(main_->statusText(), QString::fromUtf8("画像数：2"));
  // The next click is one.
  const GridPoint first = main_->gridGeometry().cellOrigin(0);
  const QPointF at(first.x + 3, first.y + 3);
  QMouseEvent press(QEvent::MouseButtonPress, at, main_->grid()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, main_->grid()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(main_->grid(), &press);
  QApplication::sendEvent(main_->grid(), &release);
  EXPECT_EQ(main_->albumTree().currentItem(), opened->children()[0]->info());
}

// On a first start nothing has made the data folder's "Data" yet: the new
// album's default folder is made with it, and the album is ready at once.
TEST_F(MainWindow, ANewFolderAlbumMakesItsDefaultFolder) {
  const std::string data = qvn::JoinPath(qvn::DataFolder(), "Data");
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    std::filesystem::remove_all(data);
    if (blocked) qvn::test::WriteFile(data, "a file where the folder belongs");
    qvn::SetDialogHook([&](QDialog& d) {
      d.findChild<QLineEdit*>("Edit1")->setText(blocked ? "b" : "a");
      d.accept();
    });
    lxtest::BoxRecorder boxes(qvn::IDOK);
    main_->NewAlbumCommand();
    qvn::SetDialogHook(nullptr);
    EXPECT_EQ(qvn::IsDirectory(data), !blocked);
    QTreeWidgetItem* item = main_->treeView()->currentItem();
    ASSERT_NE(item, nullptr);
    item->setExpanded(true);  // lists the album
    QApplication::processEvents();
    if (!blocked) {
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    } else {
      ASSERT_FALSE(boxes.boxes.empty());
      EXPECT_NE(boxes.boxes[0].text.find("を作成できません"), std::string::npos) << boxes.boxes[0].text;
    }
  }
  std::filesystem::remove_all(data);
}

// Deleting an album's root leaves no count and no scroll range of it behind.
TEST_F(MainWindow, DeletingAnAlbumClearsTheStatusAndTheGrid) {
  for (int i = 0; i < 40; ++i)
    lxtest::WriteBmpPicture(folder_ + "/more" + std::to_string(i) + ".bmp", 8, 8, i);
  main_->SetFolderViewMode(kThumbNail, false);
  AlbumItem()->setExpanded(true);
  ASSERT_TRUE(WaitUntil([&] { return AlbumItem()->childCount() == 43; }));
  main_->treeView()->setCurrentItem(AlbumItem());
  QApplication::processEvents();
  auto* scroll = main_->findChild<QScrollArea*>("ScrollBox1");
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(main_->statusText(), QString::fromUtf8("画像数：43"));
  {
    lxtest::BoxRecorder boxes(qvn::IDOK);
    main_->DeleteCommand();
  }
  QApplication::processEvents();
  EXPECT_EQ(main_->treeView()->topLevelItemCount(), 0);
  EXPECT_EQ(main_->statusText(), QString());
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}

// With "枠内に収めて表示" off a picture larger than the pane is shown at its
// size and scrolls; on, it is fitted and nothing scrolls.
TEST_F(MainWindow, ALargePictureScrollsUnlessItIsFitted) {
  lxtest::WriteBmpPicture(folder_ + "/big.bmp", 1500, 1100, 7);
  AlbumItem()->setExpanded(true);
  ASSERT_TRUE(WaitUntil([&] { return AlbumItem()->childCount() == 4; }));
  QTreeWidgetItem* big = PictureItem("big.bmp");
  ASSERT_NE(big, nullptr);
  main_->ToggleInFrame();
  ASSERT_EQ(main_->config().fInFrame, 0);
  main_->treeView()->setCurrentItem(big);
  QApplication::processEvents();
  auto* scroll = main_->findChild<QScrollArea*>("PictureScroll");
  ASSERT_NE(scroll, nullptr);
  ASSERT_TRUE(scroll->isVisible());
  EXPECT_EQ(main_->pictureView()->paintSizeMode(), 0);
  EXPECT_EQ(main_->pictureView()->size(), QSize(1500, 1100));
  EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  // The wheel scrolls it.
  QWheelEvent wheel(QPointF(5, 5), scroll->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll->viewport(), &wheel);
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
  main_->ToggleInFrame();
  QApplication::processEvents();
  EXPECT_EQ(main_->pictureView()->paintSizeMode(), 3);
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}

// A run-length bitmap of 1,080 bytes claiming 16384 x 16384 is refused from
// its header: selected, it shows no picture (and costs no gigabytes), and
// the picture shown before is gone; the decoder of plug-ins' bytes refuses it
// alike.
TEST_F(MainWindow, APictureAboveTheLoadBoundIsNotShown) {
  const std::string huge = qvn::test::RleBmp(16384, 16384, 8);
  qvn::test::WriteFile(folder_ + "/huge.bmp", huge);
  AlbumItem()->setExpanded(true);
  ASSERT_TRUE(WaitUntil([&] { return AlbumItem()->childCount() == 4; }));
  main_->treeView()->setCurrentItem(PictureItem("a.bmp"));
  QApplication::processEvents();
  ASSERT_EQ(main_->pictureView()->picture().size(), QSize(40, 30));
  main_->treeView()->setCurrentItem(PictureItem("huge.bmp"));
  QApplication::processEvents();
  EXPECT_TRUE(main_->pictureView()->picture().isNull());
  EXPECT_FALSE(main_->statusText().contains("16384")) << main_->statusText().toStdString();
  EXPECT_EQ(lorvex::MakeImagingCodec()->DecodePicture(huge.data(), huge.size()), 0u);
}

TEST_F(MainWindow, EveryToolBarCommandHasItsOwnIcon) {
  std::vector<std::pair<const char*, QImage>> seen;
  for (const char* name : {"SBNew", "SBSetup", "SBSend", "SBGetPicInfo", "SBSaveAs", "SBLargeIcon", "SBSmallIcon",
                           "SBList", "SBReport", "SBThumbNail", "SBInFrame"}) {
    auto* button = main_->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    const QImage image = button->icon().pixmap(16, 16).toImage();
    EXPECT_FALSE(image.isNull()) << name;
    for (const auto& [other, otherImage] : seen) EXPECT_NE(image, otherImage) << name << " looks like " << other;
    seen.emplace_back(name, image);
  }
  // The thumbnail command shows thumbnails, not the style's information "i".
  const QImage info = main_->style()->standardIcon(QStyle::SP_FileDialogInfoView).pixmap(16, 16).toImage();
  EXPECT_NE(main_->findChild<QToolButton*>("SBThumbNail")->icon().pixmap(16, 16).toImage(), info);
  EXPECT_FALSE(main_->windowIcon().isNull());
}

TEST_F(MainWindow, TheVersionWindowShowsTheProgramsIconCentredOnTheScreen) {
  main_->move(0, 0);
  QRect shown;
  QImage icon;
  qvn::SetDialogHook([&](QDialog& d) {
    shown = d.frameGeometry();
    icon = d.findChild<QLabel*>("Image1")->pixmap().toImage();
    d.accept();
  });
  main_->VersionInfoCommand();
  qvn::SetDialogHook(nullptr);
  const QPoint centre = main_->screen()->availableGeometry().center();
  EXPECT_LE((shown.center() - centre).manhattanLength(), 2) << shown.x() << "," << shown.y();
  EXPECT_EQ(icon, ProgramIcon().pixmap(32, 32).toImage());
}

// A signal while a dialog waits for an answer: the dialog's loop ends, the
// command that opened it returns, and only then is the window closed.
TEST_F(MainWindow, AStopSignalDuringADialogClosesTheWindowAfterTheDialogEnds) {
  bool dialogLoopEnded = false, commandReturned = false, openWhenCommandReturned = false;
  qvn::SetDialogHook([&](QDialog&) {
    ::raise(SIGTERM);
    QEventLoop waitingForAnAnswer;
    waitingForAnAnswer.exec();
    dialogLoopEnded = true;
  });
  {
    StopSignals stop;
    QTimer::singleShot(0, [&] {
      main_->VersionInfoCommand();
      commandReturned = true;
      openWhenCommandReturned = main_->albumTree().recordCount() > 0;
    });
    RunMainWindow(*main_, stop);
  }
  qvn::SetDialogHook(nullptr);
  EXPECT_TRUE(dialogLoopEnded);
  EXPECT_TRUE(commandReturned);
  EXPECT_TRUE(openWhenCommandReturned);
  EXPECT_FALSE(main_->isVisible());
  EXPECT_EQ(main_->albumTree().recordCount(), 0u);
}

// The picture-effect command over the real dialogs library: the editor is
// driven by the dialog hook (inverts and presses OK), the questions by the
// message-box hook.
namespace {

struct EffectRun {
  std::vector<std::string> questions;
  std::vector<int> answers;  // IDOK / IDCANCEL in order, then IDCANCEL
  int editorRuns = 0;
  std::vector<std::string> commands = {"MFxInvert"};  // the editor's, in order
};

void RunEffectCommand(TMainFrm& main, EffectRun& run) {
  qvn::SetMessageBoxHook([&run](const qvn::MessageBoxRequest& r) {
    const size_t i = run.questions.size();
    run.questions.push_back(r.text);
    EXPECT_EQ(r.caption, "ﾛｰｳﾞｪｸｽ");
    return i < run.answers.size() ? run.answers[i] : qvn::IDCANCEL;
  });
  qvn::SetDialogHook([&run](QDialog& d) {
    // An effect's parameter dialog takes its proposed values.
    if (d.objectName() == "SetFxOptDlg1") {
      if (auto* ok = d.findChild<QAbstractButton*>("BBOk")) return ok->click();
    }
    if (d.objectName() != "PicEffectDlg1") return d.reject();
    ++run.editorRuns;
    for (const std::string& name : run.commands) {
      QAction* command = d.findChild<QAction*>(QString::fromStdString(name));
      EXPECT_NE(command, nullptr) << name;
      if (command) command->trigger();
    }
    if (auto* ok = d.findChild<QAbstractButton*>("BBOk")) ok->click();
  });
  main.action("MPicFx")->trigger();
  qvn::SetDialogHook({});
  qvn::SetMessageBoxHook(nullptr);
}

// The picture's pixels as 0xRRGGBB, rows from the top.
std::vector<uint32_t> PixelsOf(qvn::ImagingControl& c) {
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  const uint32_t dib = c.getDib();
  {
    qvn::GlobalLockGuard lock(dib);
    EXPECT_TRUE(qvn::DibToRgb32(lock.data(), lock.size(), &px, &w, &h));
  }
  ::GlobalFree(dib);
  for (uint32_t& p : px) p &= 0xFFFFFF;
  return px;
}

std::string JpegFile(const std::string& path) {
  qvn::ImagingControl c;
  c.createBitmap(32, 24, 24);
  c.fill(0x3366CC);
  EXPECT_EQ(c.save(path, qvn::imaging_format::Jpeg, 24, 20), 0);
  return qvn::test::ReadFile(path);
}

}  // namespace

TEST_F(MainWindow, TheEffectOnAReadOnlyPictureAsksTwiceAndLeavesItWhenRefused) {
  const std::string jpeg = folder_ + "/d.jpg";
  const std::string before = JpegFile(jpeg);
  ::chmod(jpeg.c_str(), 0444);
  AlbumItem()->setExpanded(true);
  ASSERT_TRUE(WaitUntil([&] { return AlbumItem()->childCount() == 4; }));
  main_->treeView()->setCurrentItem(PictureItem("d.jpg"));
  QApplication::processEvents();
  ASSERT_TRUE(main_->action("MPicFx")->isEnabled());
  EffectRun run;
  run.answers = {qvn::IDOK, qvn::IDCANCEL};
  RunEffectCommand(*main_, run);
  EXPECT_EQ(run.editorRuns, 1);
  ASSERT_EQ(run.questions.size(), 2u);
  EXPECT_EQ(run.questions[0], "「" + jpeg + "」のファイルは保存できません。\r\nｴﾌｪｸﾄを実行しますか？");
  EXPECT_EQ(run.questions[1], "「" + jpeg + "」のファイルは保存できません。\r\n別ファイルに保存しますか？");
  EXPECT_EQ(qvn::test::ReadFile(jpeg), before);
  ::chmod(jpeg.c_str(), 0644);
}

TEST_F(MainWindow, TheEffectOnAReadOnlyPictureStopsWhenTheFirstQuestionIsRefused) {
  ExpandAlbum();
  const std::string path = folder_ + "/a.bmp";
  ::chmod(path.c_str(), 0444);
  main_->treeView()->setCurrentItem(PictureItem("a.bmp"));
  QApplication::processEvents();
  EffectRun run;
  run.answers = {qvn::IDCANCEL};
  RunEffectCommand(*main_, run);
  EXPECT_EQ(run.questions.size(), 1u);
  EXPECT_EQ(run.editorRuns, 0);
  ::chmod(path.c_str(), 0644);
}

TEST_F(MainWindow, TheEffectReplacesAWritablePictureInPlace) {
  ExpandAlbum();
  const std::string path = folder_ + "/c.bmp";
  qvn::ImagingControl original;
  ASSERT_EQ(original.load(path), 0);
  main_->treeView()->setCurrentItem(PictureItem("c.bmp"));
  QApplication::processEvents();
  EffectRun run;
  RunEffectCommand(*main_, run);
  EXPECT_EQ(run.editorRuns, 1);
  EXPECT_TRUE(run.questions.empty());
  qvn::ImagingControl saved;
  ASSERT_EQ(saved.load(path), 0);
  original.invert();
  EXPECT_EQ(PixelsOf(saved), PixelsOf(original));
  // The picture view shows the edited picture, not the one kept on show.
  main_->SetPictureMode(0, true);
  QApplication::processEvents();
  const std::vector<uint32_t> shown = PixelsOf(saved);
  EXPECT_EQ(main_->pictureView()->picture().pixel(0, 0) & 0xFFFFFF, shown[0]);
  // The picture stays selected after the new listing.
  ASSERT_NE(main_->treeView()->currentItem(), nullptr);
  EXPECT_EQ(main_->treeView()->currentItem()->text(0), QString::fromUtf8("c.bmp"));
}

namespace {

std::string Sjis(const std::string& nativePath) { return qvn::SjisFromNativePath(nativePath).value(); }

// A TIFF file of 40 x 30 RGB pages, each of one colour (0xRRGGBB).
void WriteTiffPages(const std::string& path, const std::vector<uint32_t>& colours) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  const uint32_t w = 40, h = 30;
  for (size_t page = 0; page < colours.size(); ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(colours.size()));
    std::vector<uint8_t> row(w * 3);
    for (uint32_t x = 0; x < w; ++x) {
      row[x * 3] = static_cast<uint8_t>(colours[page] >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(colours[page] >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(colours[page]);
    }
    for (uint32_t y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

// A one-bit BMP file whose colour table holds `zero` and `one` (0xRRGGBB);
// pixel (x, y) takes `one` where set(x, y).
template <class Set>
void WriteOneBitBmp(const std::string& path, int w, int h, uint32_t zero, uint32_t one, Set set) {
  const uint32_t stride = (static_cast<uint32_t>(w) + 31) / 32 * 4;
  const uint32_t bitsAt = 14 + 40 + 8;
  std::string f = "BM" + lxtest::Le32(bitsAt + stride * h) + lxtest::Le32(0) + lxtest::Le32(bitsAt);
  f += lxtest::Le32(40) + lxtest::Le32(w) + lxtest::Le32(h) + std::string("\x01\x00\x01\x00", 4) + lxtest::Le32(0) +
       lxtest::Le32(stride * h) + lxtest::Le32(2835) + lxtest::Le32(2835) + lxtest::Le32(2) + lxtest::Le32(0);
  f += lxtest::Le32(zero) + lxtest::Le32(one);  // RGBQUAD: blue, green, red, 0
  for (int y = h - 1; y >= 0; --y) {  // bottom-up
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x)
      if (set(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    f += row;
  }
  qvn::test::WriteFile(path, f);
}

// A picture file written by the control from a 24-bit DIB (freed) at a
// depth (the optimal palette below 24 bits, black and white at one bit).
void WriteByControl(const std::string& path, uint32_t dib, int16_t format, int16_t bits) {
  qvn::ImagingControl c;
  ASSERT_EQ(c.setDib(dib), 0);
  ::GlobalFree(dib);
  if (bits < 24) {
    const int16_t palette = bits == 1 ? qvn::imaging_palette::Fixed : qvn::imaging_palette::Optimal;
    ASSERT_EQ(c.colorRes(bits, palette, qvn::imaging_dither::None, 0), 0);
  }
  ASSERT_EQ(c.save(Sjis(path), format, bits, 0), 0);
}

std::set<uint32_t> ColoursOf(const std::vector<uint32_t>& px) { return {px.begin(), px.end()}; }

}  // namespace

// An effect saved in place writes one picture at the file's format and
// depth: a file of several pages is not replaced (another file is offered
// instead), a one-bit file keeps its own two colours, and every other file
// is replaced as before.
TEST_F(MainWindow, AnEffectSavedInPlaceKeepsTheFilesPagesAndColours) {
  namespace F = qvn::imaging_format;
  constexpr uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00;
  auto stripes = [](int x, int y) { return x < 10 || (x + y) % 7 == 0; };
  using Check = std::function<void(qvn::ImagingControl& before, qvn::ImagingControl& after)>;
  const Check inverted = [](qvn::ImagingControl& before, qvn::ImagingControl& after) {
    before.invert();
    EXPECT_EQ(PixelsOf(after), PixelsOf(before));
  };
  struct Case {
    const char* name;  // UTF-8
    std::function<void(const std::string& path)> make;
    std::vector<std::string> commands;
    Check check;  // none: the file is not replaced
  };
  const Case cases[] = {
      {"三頁.tif", [](const std::string& p) { WriteTiffPages(p, {0xFF0000, 0x00FF00, 0x0000FF}); }, {"MFxInvert"}, {}},
      {"one.tif", [](const std::string& p) { WriteByControl(p, lxtest::MakePatternDib(40, 30, 4), F::Tif, 24); },
       {"MFxInvert"}, inverted},
      {"one.bmp", [](const std::string& p) { lxtest::WriteBmpPicture(p, 40, 30, 5); }, {"MFxInvert"}, inverted},
      {"one.jpg", [](const std::string& p) { JpegFile(Sjis(p)); }, {"MFxInvert"},
       [](qvn::ImagingControl& before, qvn::ImagingControl& after) {
         before.invert();
         const uint32_t want = PixelsOf(before)[0], got = PixelsOf(after)[0];  // as far as JPEG keeps it
         for (int shift : {0, 8, 16})
           EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 8);
       }},
      // Red and yellow, stored yellow first, mirrored.
      {"two.bmp", [&](const std::string& p) { WriteOneBitBmp(p, 64, 32, kYellow, kRed, stripes); }, {"MFxHorzRev"},
       [&](qvn::ImagingControl&, qvn::ImagingControl& after) {
         const std::vector<uint32_t> px = PixelsOf(after);
         ASSERT_EQ(px.size(), 64u * 32u);
         for (int y = 0; y < 32; ++y)
           for (int x = 0; x < 64; ++x)
             ASSERT_EQ(px[y * 64 + x], stripes(63 - x, y) ? kRed : kYellow) << x << "," << y;
       }},
      // Controls: black and white (a format that stores no colours), and
      // pictures of more colours.
      {"bw.tif",
       [](const std::string& p) {
         // A black block and lines one pixel wide, which a blur takes away.
         WriteByControl(p, lxtest::MakeDib(64, 32, [](int x, int y) { return y < 12 || x % 8 == 0 ? 0u : 0xFFFFFFu; }),
                        F::TifCcittG4, 1);
       },
       {"MFxAverage"},
       [](qvn::ImagingControl& before, qvn::ImagingControl& after) {
         const std::set<uint32_t> colours = ColoursOf(PixelsOf(after));
         EXPECT_TRUE(colours == std::set<uint32_t>({0x000000, 0xFFFFFF}) ||
                     colours == std::set<uint32_t>({0x000000}) || colours == std::set<uint32_t>({0xFFFFFF}));
         EXPECT_NE(PixelsOf(after), PixelsOf(before));
       }},
      {"four.bmp",
       [](const std::string& p) {
         WriteByControl(p, lxtest::MakeDib(40, 30, [](int x, int y) { return 0x102030u * ((x + y) % 5); }), F::Bmp,
                        4);
       },
       {"MFxInvert"}, inverted},
      {"eight.bmp",
       [](const std::string& p) {
         WriteByControl(p, lxtest::MakeDib(40, 30, [](int x, int y) { return 0x030201u * ((x * 3 + y) % 60); }),
                        F::Bmp, 8);
       },
       {"MFxInvert"}, inverted},
  };
  for (const Case& c : cases) c.make(folder_ + "/" + c.name);
  AlbumItem()->setExpanded(true);
  ASSERT_TRUE(WaitUntil([&] { return AlbumItem()->childCount() == 3 + static_cast<int>(std::size(cases)); }));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ + "/" + c.name;
    const std::string bytes = qvn::test::ReadFile(path);
    qvn::ImagingControl info;
    ASSERT_EQ(info.getFileInfo(Sjis(path)), 0);
    const int16_t format = info.infoFormat(), bits = info.infoBits();
    qvn::ImagingControl before;
    ASSERT_EQ(before.load(Sjis(path)), 0);

    main_->treeView()->setCurrentItem(PictureItem(c.name));
    QApplication::processEvents();
    EffectRun run;
    run.commands = c.commands;
    RunEffectCommand(*main_, run);
    EXPECT_EQ(run.editorRuns, 1);

    if (!c.check) {
      EXPECT_EQ(run.questions,
                std::vector<std::string>{"「" + path + "」のファイルは保存できません。\r\n別ファイルに保存しますか？"});
      EXPECT_TRUE(qvn::test::ReadFile(path) == bytes);
      info.setEnableMethodErrors(false);
      EXPECT_EQ(info.getFileInfo(Sjis(path), 3), 0);
      EXPECT_EQ(info.getFileInfo(Sjis(path), 4), qvn::imaging_error::NoPage);
      continue;
    }
    EXPECT_TRUE(run.questions.empty());
    EXPECT_FALSE(qvn::test::ReadFile(path) == bytes);
    ASSERT_EQ(info.getFileInfo(Sjis(path)), 0);
    EXPECT_EQ(info.infoFormat(), format);
    EXPECT_EQ(info.infoBits(), bits);
    qvn::ImagingControl after;
    ASSERT_EQ(after.load(Sjis(path)), 0);
    c.check(before, after);
  }
}

TEST_F(MainWindow, AFolderWithoutWritePermissionCountsAsReadOnly) {
  ExpandAlbum();
  const std::string path = folder_ + "/c.bmp";
  const std::string before = qvn::test::ReadFile(path);
  ::chmod(folder_.c_str(), 0555);
  main_->treeView()->setCurrentItem(PictureItem("c.bmp"));
  QApplication::processEvents();
  EffectRun run;
  run.answers = {qvn::IDOK, qvn::IDCANCEL};
  RunEffectCommand(*main_, run);
  ::chmod(folder_.c_str(), 0755);
  EXPECT_EQ(run.questions.size(), 2u);
  EXPECT_EQ(qvn::test::ReadFile(path), before);
}

// Only a person's click or key in the file list makes its row the current
// item: a sort by the name column, the list button and focus entering the
// list leave the album current and shown.
TEST_F(MainWindow, OnlyAClickOrKeyMakesAListRowCurrent) {
  ExpandAlbum();
  main_->treeView()->setCurrentItem(AlbumItem());
  QApplication::processEvents();
  TLxNodeInfo* album = main_->albumTree().currentItem();
  ASSERT_NE(album, nullptr);
  auto* report = main_->findChild<QTreeView*>("LVReport");
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(main_->panes()->currentWidget(), report);
  ASSERT_EQ(main_->listModel()->rowCount(), 3);
  QMetaObject::invokeMethod(main_.get(), [&] { main_->findChild<QHeaderView*>()->sectionClicked(0); });
  QApplication::processEvents();
  EXPECT_EQ(main_->albumTree().currentItem(), album);
  report->setFocus();
  report->setCurrentIndex(main_->listModel()->index(1, 0));  // as Qt does on focus
  QApplication::processEvents();
  EXPECT_EQ(main_->albumTree().currentItem(), album);
  main_->findChild<QAction*>("MList")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(main_->albumTree().currentItem(), album);
  EXPECT_EQ(main_->panes()->currentWidget()->objectName(), "LV");
  main_->findChild<QAction*>("MReport")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(main_->panes()->currentWidget(), report);
  // A click on the third row makes it current; the down key the row below
  // the first.
  auto rowRecord = [&](int row) {
    return static_cast<TLxNodeInfo*>(main_->listModel()->item(row, 0)->data(Qt::UserRole + 1).value<void*>());
  };
  const QPoint at = report->visualRect(main_->listModel()->index(2, 0)).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, report->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(report->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, report->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(report->viewport(), &release);
  QApplication::processEvents();
  EXPECT_EQ(main_->albumTree().currentItem(), rowRecord(2));
  report->setCurrentIndex(main_->listModel()->index(0, 0));
  QApplication::processEvents();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(report, &down);
  QApplication::processEvents();
  EXPECT_EQ(main_->albumTree().currentItem(), rowRecord(1));
}

// The switch between the picture and the information view keeps the
// decoded picture; a refresh reads it again, also when the file changed
// without a change of size or date.
TEST_F(MainWindow, ARefreshShowsAPictureChangedInPlace) {
  ExpandAlbum();
  const std::string path = folder_ + "/a.bmp";
  main_->treeView()->setCurrentItem(PictureItem("a.bmp"));
  QApplication::processEvents();
  const QImage before = main_->pictureView()->picture();
  ASSERT_EQ(before.size(), QSize(40, 30));
  main_->SetPictureMode(1, true);
  main_->SetPictureMode(0, true);
  QApplication::processEvents();
  EXPECT_EQ(main_->pictureView()->picture(), before);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  lxtest::WriteBmpPicture(path, 40, 30, 9);  // other pixels, the same size
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  main_->action("MGetPicInfo")->trigger();
  main_->treeView()->setCurrentItem(PictureItem("a.bmp"));
  QApplication::processEvents();
  const QImage after = main_->pictureView()->picture();
  ASSERT_EQ(after.size(), QSize(40, 30));
  EXPECT_NE(after, before);
}

namespace {

// What the window shows: the pixels painted into its backing store (no
// repaint is made for the picture).
QImage Shown(QWidget& w) {
  QWidget* top = w.window();
  const QPoint at = w.mapTo(top, QPoint(0, 0));
  return top->screen()->grabWindow(top->winId(), at.x(), at.y(), w.width(), w.height()).toImage();
}

// The colour of a thumbnail square as shown: every point of a grid of 5 x 5
// inside the square, as 0xRRGGBB when they all have one dominant colour
// (the cache keeps JPEG), else 0.
uint32_t SquareColour(const QImage& shown, const GridPoint& o, int size) {
  uint32_t colour = 0;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const QColor c = shown.pixelColor(o.x + 2 + i * (size - 5) / 4, o.y + 2 + j * (size - 5) / 4);
      uint32_t seen = 0;
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) seen = 0xFF0000;
      if (c.blue() > 200 && c.red() < 60 && c.green() < 60) seen = 0x0000FF;
      if (!seen || (colour && seen != colour)) return 0;
      colour = seen;
    }
  }
  return colour;
}

}  // namespace

// "X.BMP" and "x.bmp" are two files of one folder here, of the same size and
// time: each cell shows its own picture, whole, on a start without caches
// and on the next start (from the caches).
TEST_F(MainWindow, NamesThatDifferOnlyInCaseShowTheirOwnThumbnails) {
  lxtest::WriteSolidBmp(folder_ + "/X.BMP", 64, 64, 0xFF0000);
  lxtest::WriteSolidBmp(folder_ + "/x.bmp", 64, 64, 0x0000FF);
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  for (const char* name : {"/X.BMP", "/x.bmp"})
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ + name).c_str(), times, 0), 0);
  for (const char* run : {"cold", "from the caches"}) {
    SCOPED_TRACE(run);
    main_->SetFolderViewMode(kThumbNail, false);
    AlbumItem()->setExpanded(true);
    ASSERT_TRUE(WaitUntil([&] { return AlbumItem()->childCount() == 5; }));
    main_->treeView()->setCurrentItem(AlbumItem());
    QApplication::processEvents();
    ASSERT_EQ(main_->panes()->currentWidget()->objectName(), "ScrollBox1");
    ASSERT_TRUE(WaitUntil([&] { return !main_->thumbnailsPending(); }));
    QApplication::processEvents();
    const LxNode* album = main_->albumTree().selected();
    ASSERT_NE(album, nullptr);
    const QImage shown = Shown(*main_->grid());
    std::map<std::string, uint32_t> colours;
    for (size_t i = 0; i < album->children().size(); ++i) {
      const std::string name = qvn::FieldText(album->children()[i]->info()->rec.name, 48);
      colours[name] = SquareColour(shown, main_->gridGeometry().cellOrigin(static_cast<int>(i)), 64);
    }
    EXPECT_EQ(colours["X.BMP"], 0xFF0000u);
    EXPECT_EQ(colours["x.bmp"], 0x0000FFu);
    if (::testing::Test::HasFailure()) shown.save(QString::fromStdString(qvn::test::TestRoot() + "/case.png"));
    // The next start finds the thumbnails in the cache files: all but the
    // two that the index would take for one, which stay out of it.
    main_->close();
    std::optional<ThumbIndex> index = ThumbIndex::Parse(qvn::test::ReadFile(DefaultCacheIdxPath()), std::nullopt);
    ASSERT_TRUE(index);
    std::set<std::string> indexed;
    index->ForEachEntry([&](const IdxEntry& e) { indexed.insert(e.name); });
    EXPECT_EQ(indexed, (std::set<std::string>{"A.BMP", "C.BMP", qvn::Sj("海") + std::string(".BMP")}));
    main_ = std::make_unique<TMainFrm>();
    main_->show();
    ASSERT_TRUE(WaitUntil([&] { return main_->lxEnable() == 1; }));
  }
}

namespace {

// Runs `act` once, just before the first paint of `w` that touches `part`
// without covering it.
class BeforePartialPaint : public QObject {
 public:
  BeforePartialPaint(QWidget& w, QRect part, std::function<void()> act) : part_(part), act_(std::move(act)) {
    w.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && act_) {
      const QRect r = static_cast<QPaintEvent*>(e)->rect();
      if (r.intersects(part_) && !r.contains(part_)) std::exchange(act_, nullptr)();
    }
    return false;
  }

 private:
  QRect part_;
  std::function<void()> act_;
};

}  // namespace

// A thumbnail that comes into the caches while its cell waits for it (here
// fetched by the engine behind the grid's back during the repaint of its
// neighbour, which touches the cell's edge) is painted whole.
TEST_F(MainWindow, ACellWhoseThumbnailArrivedDuringAnotherCellsUpdateIsPaintedWhole) {
  lxtest::WriteSolidBmp(folder_ + "/c.bmp", 64, 64, 0x0000FF);
  main_->SetFolderViewMode(kThumbNail, false);
  ExpandAlbum();
  const LxNode* album = main_->nodeOf(AlbumItem());
  ASSERT_NE(album, nullptr);
  ASSERT_EQ(qvn::FieldText(album->child(1)->info()->rec.name, 48), "c.bmp");
  // The second cell lies right of the first in any grid of two columns or more.
  const GridPoint second = ThumbGrid(64, 12, 24, 8, 1000).cellOrigin(1);
  bool arrived = false;
  BeforePartialPaint arrival(*main_->grid(), QRect(second.x, second.y, 64, 64), [&] {
    const uint32_t dib = main_->access().GetThumbnail(*album->child(1)->info(), 0);
    arrived = dib != 0;
    ::GlobalFree(dib);
  });
  main_->treeView()->setCurrentItem(AlbumItem());
  ASSERT_EQ(main_->gridGeometry().cellOrigin(1).x, second.x);
  ASSERT_EQ(main_->gridGeometry().cellOrigin(1).y, second.y);
  main_->grid()->repaint();  // every cell asks for its thumbnail
  ASSERT_TRUE(WaitUntil([&] { return !main_->thumbnailsPending(); }));
  QApplication::processEvents();
  ASSERT_TRUE(arrived);
  const QImage shown = Shown(*main_->grid());
  EXPECT_EQ(SquareColour(shown, second, 64), 0x0000FFu);
  if (::testing::Test::HasFailure()) shown.save(QString::fromStdString(qvn::test::TestRoot() + "/arrived.png"));
}
