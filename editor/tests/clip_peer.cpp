// The other process of the clipboard test: copies a page of every item
// kind, all selected, to the clipboard, says so by creating the file
// argv[1], and keeps serving the clipboard until the file argv[2] exists
// (at most 30 seconds).
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "layout_clipboard.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"
#include "sample_items.h"

int main(int argc, char** argv) {
  if (argc < 3 || !qvn::EnsureApplication()) return 2;
  LayoutContext* context = LayoutOpen(0, 1);
  if (!context) return 3;
  LayoutPage* page = LayoutCurrentPage(context);
  AddEveryKind(page);
  for (ItemHeader* item : Items(page)) item->selected = 1;
  qvn::ClipboardClear();
  if (CopyToClipboard(context) != 1) return 4;
  if (FILE* ready = std::fopen(argv[1], "w")) std::fclose(ready);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (access(argv[2], F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    usleep(10000);
  }
  LayoutClose(context, 1);
  return 0;
}
