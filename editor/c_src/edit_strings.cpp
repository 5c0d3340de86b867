// The string commands through which pictures and metafiles from the dialogs
// library and the picture browser enter the layout and the print form
// changes the paper.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "edit_commands.h"
#include "engine_dib.h"
#include "engine_memory.h"
#include "engine_metafile.h"
#include "engine_util.h"
#include "engine_window.h"
#include "folder_tables.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "item_templates.h"
#include "layout_context.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/gdi/metafile.h"

namespace {

constexpr char kPicDlg[] = "*QVN:PICDLG*";
constexpr char kReadGraph[] = "*QVN:READGRAPH*";
constexpr char kChangeForm[] = "*QVN:CHANGEFORM*";
// In the command table, but nothing sends it and what would become of the
// document it read is unsettled: recognised and left alone.
constexpr char kReadDoc[] = "*QVN:READDOC*";

bool Begins(const char* command, const char* name) { return std::strncmp(command, name, std::strlen(name)) == 0; }

// The one selected item when it is of the kind, else null.
ItemHeader* OnlySelected(const LayoutPage* page, int32_t kind) {
  if (ItemCountSelected(page) != 1) return nullptr;
  ItemHeader* item = ItemFirstSelected(page, nullptr);
  return ItemKindOf(item) == kind && EngineBlockSize(item) >= ItemRecordSize(kind) ? item : nullptr;
}

// A new item of the kind at the device point (0, 0), on top of the page.
ItemHeader* AppendNew(LayoutPage* page, int32_t kind) {
  ItemHeader* item = ItemCreate(page, kind, 0, 0);
  if (!item) return nullptr;
  ItemNode* list = ListAppend(ListFromId(page->items), item);
  if (ListItem(ListLast(list)) != item) {
    ItemDelete(nullptr, item);
    return nullptr;
  }
  page->items = ListToId(list);
  return item;
}

// The size of a graphic read from a file: a third of the paper width
// across its longer side, aspect kept.
void ThirdOfPaper(int64_t& w, int64_t& h, int32_t paperWidth) {
  const int64_t side = paperWidth / 3;
  if (w <= 0 || h <= 0) {
    w = h = side;
  } else if (h > w) {
    w = w * side / h;
    h = side;
  } else {
    h = h * side / w;
    w = side;
  }
}

void Place(LayoutContext* context, ItemHeader* item, int64_t w, int64_t h) {
  ItemSetRect(context, item, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
}

void PictureFromDib(LayoutContext* context, LayoutPage* page, Handle32 dib, bool fitToPaper) {
  auto* picture = reinterpret_cast<PictureItem*>(OnlySelected(page, kItemPicture));
  const bool replaced = picture != nullptr;
  if (replaced) {
    PictureItemDropDib(picture);
  } else {
    picture = reinterpret_cast<PictureItem*>(AppendNew(page, kItemPicture));
    if (!picture) {
      if (dib) GlobalFree(dib);
      return;
    }
  }
  picture->dib = dib;
  if (!dib) return;
  picture->natural = Rect32{0, 0, DibWidth(dib), std::abs(DibHeight(dib))};
  if (!replaced) {
    int64_t w = picture->natural.right, h = picture->natural.bottom;
    if (fitToPaper) {
      // Natural size at 96 pixels per inch, in 0.1 mm.
      w = w * 254 / 96;
      h = h * 254 / 96;
      FitWithin(w, h, page->paperWidth, page->paperHeight);
    } else {
      ThirdOfPaper(w, h, page->paperWidth);
    }
    Place(context, &picture->header, w, h);
  }
  ItemInvalidate(context, &picture->header);
  LayoutSetModified(context, 1);
}

void MetafileFromPath(LayoutContext* context, LayoutPage* page, const std::string& path) {
  Rect32 bounds{};
  const Handle32 mf = MetafileFromFile(path, &bounds);
  if (!mf) return;
  auto* item = reinterpret_cast<MetafileItem*>(OnlySelected(page, kItemMetafile));
  const bool replaced = item != nullptr;
  if (replaced) {
    if (item->metafile) qvn::DeleteMetaFile(item->metafile);
  } else {
    item = reinterpret_cast<MetafileItem*>(AppendNew(page, kItemMetafile));
    if (!item) {
      qvn::DeleteMetaFile(mf);
      return;
    }
  }
  item->metafile = mf;
  item->natural = bounds;
  item->flags &= ~kMetafileFromClipboard;
  if (!replaced) {
    int64_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    ThirdOfPaper(w, h, page->paperWidth);
    Place(context, &item->header, w, h);
  }
  ItemInvalidate(context, &item->header);
  LayoutSetModified(context, 1);
}

// A path as the file system takes it: relative paths are taken from the
// current clip-art folder (entry 0). Without one a relative path names no
// file: the process's working directory is no folder of the user's.
std::optional<std::string> GraphFilePath(const char* path) {
  if (path[0] == '/') return qvn::SjisToUtf8(path);
  const char* folder = ClipartFolderPath(0);
  if (!folder || !folder[0]) return std::nullopt;
  std::string full = folder;
  if (full.back() != '/') full += '/';
  return qvn::SjisToUtf8(full + path);
}

// path: CP932, converted for the file system.
void ReadGraph(LayoutContext* context, LayoutPage* page, const char* path) {
  const bool metafile = HasExtension(path, ".wmf"), bitmap = HasExtension(path, ".bmp");
  if (!metafile && !bitmap) return;
  const std::optional<std::string> file = GraphFilePath(path);
  if (!file) return;
  if (metafile) {
    MetafileFromPath(context, page, *file);
  } else if (const Handle32 dib = DibLoadFile(*file)) {
    // An unreadable file creates nothing.
    PictureFromDib(context, page, dib, false);
  }
}

void ChangeForm(LayoutContext* context, LayoutPage* page, const char* digits) {
  const int32_t index = ParseWideNumber(digits);
  if (index < 0 || index >= kPaperCount) return;
  // The name as the paper list shows it: the format filled with the size.
  const std::string name = PaperName(index);
  std::memset(page->paperName, 0, sizeof page->paperName);
  std::memcpy(page->paperName, name.data(), std::min(name.size(), sizeof page->paperName - 1));
  page->paperWidth = PaperTable[index].width;
  page->paperHeight = PaperTable[index].height;
  Windows().InvalidateRect(context->window, nullptr, 1);
  LayoutSetModified(context, 1);
}

}  // namespace

void LayoutStringCommand(LayoutContext* context, const char* command) {
  LayoutPage* page = ContextPage(context);
  if (!page || !command) return;
  if (Begins(command, kPicDlg)) {
    Handle32 dib = 0;
    std::memcpy(&dib, command + sizeof kPicDlg - 1, sizeof dib);
    PictureFromDib(context, page, dib, true);
  } else if (Begins(command, kReadGraph)) {
    ReadGraph(context, page, command + sizeof kReadGraph - 1);
  } else if (Begins(command, kChangeForm)) {
    ChangeForm(context, page, command + sizeof kChangeForm - 1);
  } else if (Begins(command, kReadDoc)) {
    // Nothing: the context stays the document's.
  }
}
