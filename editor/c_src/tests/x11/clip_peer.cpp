// The other process of the clipboard tests: it puts something on the
// desktop clipboard, says "ready" on its standard output and keeps serving
// the clipboard until its standard input closes (at most a minute).
//   clip_peer layout      copies a selected blue box (100..300 x 50..150 at
//                         one pixel per page unit) with the engine's copy;
//                         the private format holds "PEER PRIVATE"
//   clip_peer wmf <file>  offers the file's bytes as a metafile picture
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "edit_clipboard.h"
#include "engine_host.h"
#include "item_common.h"
#include "item_kinds.h"
#include "item_list.h"
#include "layout_context.h"
#include "matrix.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"

namespace {

class PeerHost : public EngineHost {
 public:
  int32_t CopyToClipboard(LayoutContext*) override {
    return qvn::ClipboardSetData(PrivateClipboardFormat(), "PEER PRIVATE") ? 1 : 0;
  }
};

bool CopyLayout() {
  static PeerHost host;
  SetEngineHost(&host);
  LayoutContext* context = LayoutOpen(0, 1);
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page) return false;
  page->header.matrix = MatIdentity();
  page->header.inverse = MatIdentity();
  ShapeItem* box = ShapeItemCreate(page, 0, 0);
  if (!box) return false;
  box->flags = kFillSolid;
  box->fillColor = box->lineColor = 0xFF0000;  // blue
  ItemCommonSetRect(&box->header, 100, 50, 300, 150);
  box->header.selected = 1;
  page->items = ListToId(ListAppend(ListFromId(page->items), &box->header));
  LayoutCopy(0, context);
  return qvn::ClipboardHasFormat(qvn::kCfEnhMetafile);
}

bool OfferFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !bytes.empty() && qvn::ClipboardSetFormats({{qvn::kCfMetafilePict, bytes}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !qvn::EnsureApplication()) return 2;
  const std::string mode = argv[1];
  const bool ok = mode == "layout" ? CopyLayout() : mode == "wmf" && argc > 2 ? OfferFile(argv[2]) : false;
  if (!ok) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 60000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 20) > 0) {
      char c;
      if (read(STDIN_FILENO, &c, 1) <= 0) break;  // the test is done
    }
  }
  return 0;
}
