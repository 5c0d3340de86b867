// The clipboard between two processes under a real X server: a peer program
// copies, this process pastes.
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "edit_clipboard.h"
#include "engine_dib.h"
#include "engine_host.h"
#include "item_kinds.h"
#include "../page_fixture.h"
#include "qvn/gdi/emf.h"
#include "qvn/ui/clipboard.h"
#include "testenv.h"

namespace {

// Reads the private format as the shell would.
class ReadingHost : public EngineHost {
 public:
  std::string read;
  int32_t PasteFromClipboard(LayoutContext*) override {
    read = qvn::ClipboardGetFormat(PrivateClipboardFormat()).value_or("(none)");
    return 1;
  }
};

class ClipboardX11Test : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    SetEngineHost(&host_);
  }
  void TearDown() override {
    peer_.closeWriteChannel();
    peer_.waitForFinished(10000);
    SetEngineHost(nullptr);
    PageFixture::TearDown();
  }
  // Starts the peer and waits (bounded) until it has put its data out.
  void StartPeer(const QStringList& args) {
    peer_.start(QString::fromStdString(qvn::test::BinDir()) + "/clip_peer", args);
    ASSERT_TRUE(peer_.waitForStarted(10000)) << peer_.errorString().toStdString() << " " << peer_.program().toStdString();
    std::string out;
    for (int i = 0; i < 100 && out.find("ready") == std::string::npos; ++i) {
      peer_.waitForReadyRead(200);
      out += peer_.readAllStandardOutput().toStdString();
    }
    ASSERT_NE(out.find("ready"), std::string::npos) << peer_.readAllStandardError().toStdString();
    // A program learns of the clipboard's new owner through its event loop.
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(10);
    }
  }
  std::vector<ItemHeader*> Items() const {
    std::vector<ItemHeader*> out;
    for (ItemNode* n = ListFromId(page_->items); n; n = ListNext(n)) out.push_back(ListItem(n));
    return out;
  }
  ReadingHost host_;
  QProcess peer_;
};

TEST_F(ClipboardX11Test, ACopyInAnotherProgramPastesAsBitmapMetafileAndPrivateFormat) {
  ASSERT_NO_FATAL_FAILURE(StartPeer({"layout"}));
  // The enhanced metafile came across whole.
  const auto emf = qvn::ClipboardGetFormat(qvn::kCfEnhMetafile);
  ASSERT_TRUE(emf);
  std::string description;
  qvn::DcRect bounds;
  ASSERT_TRUE(qvn::EnhMetafileInfo(emf->data(), emf->size(), &bounds, &description));
  EXPECT_EQ(description, CopyMetafileDescription());

  // The bitmap form as a picture item: 202 x 102 pixels, blue inside.
  LayoutPaste(0, ctx_, qvn::kCfBitmap);
  ASSERT_EQ(Items().size(), 1u);
  auto* picture = reinterpret_cast<PictureItem*>(Items()[0]);
  ASSERT_EQ(picture->header.kind, kItemPicture);
  EXPECT_EQ(picture->natural.right, 202);
  EXPECT_EQ(picture->natural.bottom, 102);
  QImage img(202, 102, QImage::Format_RGB32);
  const uint32_t dc = qvn::CreateImageDC(&img, 96, 96, qvn::DT_RASDISPLAY);
  DibDraw(dc, {0, 0, 202, 102}, picture->dib, {0, 0, 202, 102});
  qvn::DcFromHandle(dc)->endPainting();
  qvn::DeleteDC(dc);
  EXPECT_EQ(img.pixel(100, 50) & 0xFFFFFF, 0x0000FFu);

  // The private format first when no format is named.
  LayoutPaste(0, ctx_, 0);
  EXPECT_EQ(host_.read, "PEER PRIVATE");
}

TEST_F(ClipboardX11Test, AMetafileOfAnotherProgramPastesAsAMetafileItem) {
  const std::string path = std::string(std::getenv("TMPDIR")) + "/halves.wmf";
  const std::vector<uint8_t> wmf = HalvesMetafile();
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(wmf.data(), 1, wmf.size(), f);
  std::fclose(f);
  ASSERT_NO_FATAL_FAILURE(StartPeer({"wmf", QString::fromStdString(path)}));
  LayoutPaste(0, ctx_, 0);
  ASSERT_EQ(Items().size(), 1u);
  auto* m = reinterpret_cast<MetafileItem*>(Items()[0]);
  ASSERT_EQ(m->header.kind, kItemMetafile);
  EXPECT_TRUE(m->flags & kMetafileFromClipboard);
  EXPECT_EQ(m->natural.right, 101);
  EXPECT_EQ(m->natural.bottom, 50);
  EXPECT_TRUE(m->header.selected);
}

}  // namespace
