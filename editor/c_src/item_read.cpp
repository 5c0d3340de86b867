/*
 * Reads item lists from a layout file: each record's kind is peeked, the file steps back over it,
 * and the reader for that kind takes the record from its start, so the descriptor must allow
 * seeking. The file version is one shared value that ItemListRead sets before the first record,
 * because readers such as those for shapes and polylines look it up instead of receiving it.
 */
#include "item_read.h"

#include <unistd.h>

#include "engine_file.h"
#include "item_common.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"

namespace {
int32_t g_fileVersion = 3;
}

int32_t EngineFileVersion() { return g_fileVersion; }
void SetEngineFileVersion(int32_t version) { g_fileVersion = version; }

int32_t ReadRecordBytes(int fd, void* record, uint32_t size) {
  return ReadHuge(fd, record, size) == size ? 1 : 0;
}

int32_t ReadPeekKind(int fd) {
  int32_t kind = 0;
  if (ReadHuge(fd, &kind, sizeof kind) != sizeof kind) return 0;
  // The end mark stays consumed, so the file is left at whatever follows the list.
  if (kind != kItemListEnd) lseek(fd, -static_cast<off_t>(sizeof kind), SEEK_CUR);
  return kind;
}

ItemHeader* ItemRead(LayoutContext* context, int32_t kind, int fd) {
  LayoutPage* page = ContextPage(context);
  if (!page) return nullptr;
  switch (kind) {
    case kItemShape: return reinterpret_cast<ItemHeader*>(ShapeItemRead(page, fd));
    case kItemPolyline: return reinterpret_cast<ItemHeader*>(PolylineItemRead(page, fd));
    case kItemText: return reinterpret_cast<ItemHeader*>(TextItemRead(page, fd));
    case kItemPicture: return reinterpret_cast<ItemHeader*>(PictureItemRead(page, fd));
    case kItemOle1: return reinterpret_cast<ItemHeader*>(Ole1ItemRead(context, fd));
    case kItemMetafile: return reinterpret_cast<ItemHeader*>(MetafileItemRead(page, fd));
    case kItemGroup: return reinterpret_cast<ItemHeader*>(GroupItemRead(context, fd));
    case kItemEffectText: return reinterpret_cast<ItemHeader*>(EffectTextItemRead(page, fd));
    case kItemCntr: return reinterpret_cast<ItemHeader*>(CntrItemRead(page, fd));
    default: return nullptr;
  }
}

int32_t ItemListRead(LayoutContext* context, int fd, ItemNode** list) {
  if (!context || !list) return 0;
  SetEngineFileVersion(context->fileVersion);
  int32_t read = 0;
  for (;;) {
    const int32_t kind = ReadPeekKind(fd);
    if (kind == kItemListEnd) return 1;
    if (kind == 0) return read > 0 ? 1 : 0;
    ItemHeader* item = ItemRead(context, kind, fd);
    // Nodes read before a failure stay in *list for the caller to free.
    if (!item) return 0;
    ItemNode* node = ListPushFront(item, *list);
    // The item is in no list yet, so it has to be deleted here.
    if (!node) {
      ItemDelete(context, item);
      return 0;
    }
    *list = node;
    ++read;
  }
}
