/*
 * Writes layout items as record images with their data behind them, and builds items from such
 * bytes again. A writer works on a copy of the record, so clearing handles there leaves the live
 * item alone. A reader goes the other way: it creates a fresh item, reads the stored bytes over it
 * and deals with stale handles before a failure can delete the item. Groups recurse through the
 * same list functions as the page. Nothing in the archive gives an item's length, so both sides
 * have to agree on every size and on the order of the parts.
 */
#include "item_forms.h"

#include <algorithm>
#include <cstring>

#include "engine_memory.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "item_text.h"
#include "ole1_binding.h"
#include "qvn/gdi/metafile.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"

namespace {

// A stored picture is a whole BMP file, while the DIB in memory starts after this header: the
// writer puts it in front and the reader steps over it.
constexpr uint32_t kBmpFileHeaderSize = 14;

// The object of an OLE 1 record through the client library: loaded from
// the archive (or, where the library found its end but could not load it,
// its bytes kept with the record), saved by the library or as kept.
bool SaveOle1Object(const Ole1Item& item, ArchiveWriter& out) {
  Ole1EngineStream stream;
  stream.put = [&out](const void* data, uint32_t size) {
    out.Write(data, size);
    return size;
  };
  return Ole1ItemSave(item, stream);
}

bool LoadOle1Object(LayoutContext* context, Ole1Item& item, ArchiveReader& in) {
  Ole1ItemInit(context->window, &item);
  Ole1EngineStream stream;
  stream.get = [&in](void* data, uint32_t size) {
    // A request beyond the end is cut to what is left, so the library sees a short count: asking
    // for 4096 bytes with 100 remaining gives 100.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size, in.remaining()));
    return in.Read(data, n) ? n : 0u;
  };
  bool kept = false;
  if (Ole1ItemLoad(stream, &item, &kept)) {
    item.loaded = 1;
    return true;
  }
  // Kept bytes count as success although loaded is not set here: the item stays in the layout and
  // WriteOle1 can store it again.
  if (kept) return true;
  // ReadLayoutBlocks reports this text as the reason when a later page stops the reading.
  in.SetFault("OLE ｵﾌﾞｼﾞｪｸﾄのﾃﾞｰﾀが壊れています");
  return false;
}

template <class T>
void WriteRecord(ArchiveWriter& out, const T& record) {
  // The bytes go out as they lie in memory, so adding, moving or resizing a field of a record type
  // changes the file format.
  out.Write(&record, sizeof record);
}

// A global block as a blob (referred to where it lies); a missing or stale
// block as an empty one.
void WriteGlobalBlob(ArchiveWriter& out, Handle32 block) {
  qvn::GlobalLockGuard lock(block);
  if (!lock.data()) {
    out.WriteInt32(0);
    return;
  }
  out.WriteInt32(static_cast<int32_t>(GlobalSize(block)));
  out.WriteGlobal(block);
}

// A picture of natural size 0 x 0 is left out; the thumbnail has that size
// and is written all the same, its bits copied (its item goes as soon as it
// is written).
bool WritePicture(const PictureItem& item, ArchiveWriter& out, bool thumbnail = false) {
  // Equal edges on both axes count as no size wherever they lie, so 5, 5, 5, 5 is left out; a
  // picture 100 wide and 0 high is still written.
  const bool noSize = item.natural.right == item.natural.left && item.natural.bottom == item.natural.top;
  if (!item.dib || (noSize && !thumbnail)) return true;
  const auto layout = qvn::ParseDibHandle(item.dib);
  qvn::GlobalLockGuard lock(item.dib);
  const uint32_t size = GlobalSize(item.dib);
  // All checks come before the first write, so a failure here leaves the archive as it was.
  // WriteThumbnail ignores the result and carries on with the page, which works only because of
  // this order. The size limit leaves room for the 14 bytes added below.
  if (!layout || !lock.data() || size > qvn::kGlobalMaxBytes - kBmpFileHeaderSize) return false;
  PictureItem record = item;
  record.dib = 0;
  out.Write(&record, kPictureItemStoredSize);
  qvn::BITMAPFILEHEADER file{};
  file.bfType = qvn::kBmpSignature;
  file.bfSize = size + kBmpFileHeaderSize;
  // Offset of the pixels from the start of the file: an 8-bit DIB with a 40-byte header and 256
  // colours of 4 bytes gives 14 + 40 + 1024 = 1078.
  file.bfOffBits = kBmpFileHeaderSize + layout->headerSize + layout->colorTableBytes;
  out.WriteInt32(static_cast<int32_t>(file.bfSize));
  out.Write(&file, sizeof file);
  if (thumbnail) out.Write(lock.data(), size);
  else out.WriteGlobal(item.dib);
  return true;
}

// A metafile whose bits cannot be had fails the form rather than being
// stored as no metafile.
bool WriteMetafile(const MetafileItem& item, ArchiveWriter& out) {
  const uint32_t size = item.metafile ? qvn::GetMetaFileBitsEx(item.metafile, 0, nullptr) : 0;
  std::string bits(size, '\0');
  // The first call only asks for the size, the second must deliver exactly that many bytes. An
  // item without a metafile passes and gets an empty blob. The record is written only afterwards,
  // so a failure leaves no half form.
  if (item.metafile && (!size || qvn::GetMetaFileBitsEx(item.metafile, size, bits.data()) != size)) return false;
  MetafileItem record = item;
  record.metafile = 0;
  WriteRecord(out, record);
  out.WriteBlob(bits.data(), size);
  return true;
}

bool WriteOle1(const Ole1Item& item, ArchiveWriter& out) {
  if (!item.object && !item.keptStream) return true;
  Ole1Item record = item;
  // Only the copy loses its handles; SaveOle1Object below gets the original item because it still
  // needs them.
  record.clientDoc = 0, record.client = 0, record.object = 0, record.cloneObject = 0, record.keptStream = 0;
  WriteRecord(out, record);
  return SaveOle1Object(item, out);
}

// Reads the stored bytes after the kind over a new record; stored is the
// record's stored size with the kind.
bool ReadOver(ArchiveReader& in, void* record, uint32_t stored) {
  // ReadItemList has already consumed the kind, so a stored size of 100 reads 96 bytes to offset
  // 4. When the stored size is shorter than the record, the fields behind it keep the values the
  // new item was created with.
  return in.Read(static_cast<unsigned char*>(record) + sizeof(int32_t), stored - sizeof(int32_t));
}

// A new block from a blob; *block stays 0 for an empty blob.
bool ReadGlobalBlob(ArchiveReader& in, Handle32* block) {
  uint32_t size = 0;
  if (!in.ReadBlobSize(size)) return false;
  // True with *block at 0 means there was no picture; false means the count or the bytes could not
  // be had, or no block could be made.
  if (!size) return true;
  const unsigned char* bytes = in.Take(size);
  *block = bytes ? qvn::GlobalFromBytes(bytes, size) : 0;
  return *block != 0;
}

// Deleting an item also releases what its handle fields refer to, so those fields must hold 0 or
// the item's own blocks before this is called.
ItemHeader* Fail(LayoutContext* context, ItemHeader* item) {
  if (item) ItemDelete(context, item);
  return nullptr;
}

ItemHeader* ReadShape(LayoutContext* context, const LayoutPage* page, ArchiveReader& in, int version) {
  ShapeItem* item = ShapeItemCreate(page, 0, 0);
  if (!item) return nullptr;
  // Version 2 records are shorter and have no fill blob behind them; reading one there would
  // swallow the start of the next item.
  const bool ok = ReadOver(in, item, version >= 3 ? sizeof(ShapeItem) : kShapeItemSizeV2);
  // Cleared even when the read failed, since part of the record may have arrived and Fail would
  // then act on a handle number from the file.
  item->fillPicture = 0;
  Handle32 fill = 0;
  if (!ok || (version >= 3 && !ReadGlobalBlob(in, &fill))) return Fail(context, &item->header);
  item->fillPicture = fill;
  return &item->header;
}

ItemHeader* ReadPolyline(LayoutContext* context, const LayoutPage* page, ArchiveReader& in, int version) {
  PolylineItem* item = PolylineItemCreate(page, 0, 0);
  if (!item) return nullptr;
  const bool ok = ReadOver(in, item, version >= 3 ? sizeof(PolylineItem) : kPolylineItemSizeV2);
  // Same order as in ReadShape: the stored handle is wiped first, and the new block is attached
  // only once its blob has been read.
  item->fillPicture = 0;
  Handle32 fill = 0;
  if (!ok || (version >= 3 && !ReadGlobalBlob(in, &fill))) return Fail(context, &item->header);
  item->fillPicture = fill;
  return &item->header;
}

ItemHeader* ReadText(LayoutContext* context, LayoutPage* page, ArchiveReader& in) {
  TextItem* item = TextItemCreate(page, 0, 0);
  if (!item) return nullptr;
  return ReadOver(in, item, sizeof(TextItem)) ? &item->header : Fail(context, &item->header);
}

ItemHeader* ReadPicture(LayoutContext* context, const LayoutPage* page, ArchiveReader& in) {
  PictureItem* item = PictureItemCreate(page, 0, 0);
  if (!item) return nullptr;
  const bool ok = ReadOver(in, item, kPictureItemStoredSize);
  item->dib = 0;
  item->displayCopy = 0;
  uint32_t size = 0;
  // The size test comes before the header is looked at, so the comparison with BM and the step
  // over 14 bytes stay inside the blob.
  if (!ok || !in.ReadBlobSize(size) || size < kBmpFileHeaderSize) return Fail(context, &item->header);
  const unsigned char* file = in.Take(size);
  if (!file || std::memcmp(file, "BM", 2) != 0) return Fail(context, &item->header);
  const unsigned char* dib = file + kBmpFileHeaderSize;
  // The length comes from the blob count, not from the size field in the file header: a blob of
  // 1142 bytes holds a DIB of 1128. ParseDib has to accept it before a block is made.
  const uint32_t dibSize = size - kBmpFileHeaderSize;
  if (!qvn::ParseDib(dib, dibSize)) return Fail(context, &item->header);
  item->dib = qvn::GlobalFromBytes(dib, dibSize);
  return item->dib ? &item->header : Fail(context, &item->header);
}

ItemHeader* ReadMetafile(LayoutContext* context, const LayoutPage* page, ArchiveReader& in) {
  MetafileItem* item = MetafileItemCreate(page, 0, 0);
  if (!item) return nullptr;
  const bool ok = ReadOver(in, item, sizeof(MetafileItem));
  item->metafile = 0;
  uint32_t size = 0;
  if (!ok || !in.ReadBlobSize(size)) return Fail(context, &item->header);
  // An empty blob is a valid item without a metafile, just as WriteMetafile stores it.
  if (size) {
    const unsigned char* bits = in.Take(size);
    item->metafile = bits ? qvn::SetMetaFileBitsEx(size, bits) : 0;
    if (!item->metafile) return Fail(context, &item->header);
  }
  return &item->header;
}

ItemHeader* ReadGroup(LayoutContext* context, const LayoutPage* page, ArchiveReader& in, int depth) {
  GroupItem* item = GroupItemCreate(page, 0, 0);
  if (!item) return nullptr;
  const bool ok = ReadOver(in, item, sizeof(GroupItem));
  item->members = 0;
  ItemNode* members = nullptr;
  // Groups in the outermost list arrive with depth 0 and read their members at depth 1, so
  // kMaxGroupDepth levels are accepted and the next one fails. This bounds the recursion whatever
  // the file holds. On failure members is still 0, and ReadItemList has deleted the members it had
  // read.
  if (!ok || depth >= kMaxGroupDepth || !ReadItemList(context, in, &members, depth + 1))
    return Fail(context, &item->header);
  item->members = ListToId(members);
  return &item->header;
}

ItemHeader* ReadOle1(LayoutContext* context, const LayoutPage* page, ArchiveReader& in) {
  Ole1Item* item = Ole1ItemCreate(page, 0, 0);
  if (!item) return nullptr;
  const bool ok = ReadOver(in, item, sizeof(Ole1Item));
  item->clientDoc = 0, item->client = 0, item->object = 0, item->cloneObject = 0, item->keptStream = 0;
  // The stored flag describes the session that wrote the file; LoadOle1Object sets it again only
  // when the library really loads the object.
  item->loaded = 0;
  if (!ok || !LoadOle1Object(context, *item, in)) return Fail(context, &item->header);
  return &item->header;
}

ItemHeader* ReadEffectText(LayoutContext* context, const LayoutPage* page, ArchiveReader& in, int version) {
  EffectTextItem* item = EffectTextItemCreate(page, 0, 0);
  if (!item) return nullptr;
  // The blocks are the new item's, whatever the stored pointers say.
  const EngineId work = item->workCopy, text = item->textCache, shadow = item->shadowCache;
  const bool ok = ReadOver(in, item, version >= 3 ? sizeof(EffectTextItem) : kEffectTextItemSizeV2);
  // Put back before the result is looked at, so that Fail also deletes the item with its own
  // blocks.
  item->workCopy = work, item->textCache = text, item->shadowCache = shadow;
  return ok ? &item->header : Fail(context, &item->header);
}

ItemHeader* ReadCntr(LayoutContext* context, const LayoutPage* page, ArchiveReader& in) {
  CntrItem* item = CntrItemCreate(page, 0, 0);
  if (!item) return nullptr;
  // On success the stored clientKey stays, unlike the handles of other kinds; WriteItemForm writes
  // it out unchanged as well.
  if (ReadOver(in, item, sizeof(CntrItem))) return &item->header;
  item->clientKey = 0;  // a half-read key refers to no client item
  return Fail(context, &item->header);
}

ItemHeader* ReadItemForm(LayoutContext* context, int32_t kind, ArchiveReader& in, int depth) {
  LayoutPage* page = ContextPage(context);
  if (!page) return nullptr;
  // The version must already be in the context: ReadPageBlock sets it from the signature before it
  // reads any items.
  const int version = context->fileVersion;
  switch (kind) {
    case kItemShape: return ReadShape(context, page, in, version);
    case kItemPolyline: return ReadPolyline(context, page, in, version);
    case kItemText: return ReadText(context, page, in);
    case kItemPicture: return ReadPicture(context, page, in);
    case kItemOle1: return ReadOle1(context, page, in);
    case kItemMetafile: return ReadMetafile(context, page, in);
    case kItemGroup: return ReadGroup(context, page, in, depth);
    case kItemEffectText: return ReadEffectText(context, page, in, version);
    case kItemCntr: return ReadCntr(context, page, in);
    // An unknown kind fails the whole list, as there is no length by which it could be skipped.
    default: return nullptr;
  }
}

bool IsThumbnail(const ItemHeader* item) {
  if (item->kind != kItemPicture) return false;
  const Rect32 frame = reinterpret_cast<const PictureItem*>(item)->frame;
  return frame.right == 0 && frame.bottom == 0;
}

void TakeThumbnail(LayoutContext* context, ItemHeader* item) {
  const EngineId previous = context->thumbnail;
  // The new id goes in before the old item is deleted, so the context never names a deleted
  // thumbnail. If a file holds several, the last one stays.
  context->thumbnail = EngineIdOf(item);
  if (ItemHeader* old = EngineGet<ItemHeader>(previous)) ItemDelete(context, old);
}

}  // namespace

bool WriteItemForm(const ItemHeader* item, ArchiveWriter& out) {
  // A null item is treated as kItemNone and fails through the default case.
  switch (item ? item->kind : kItemNone) {
    case kItemShape: {
      ShapeItem record = *reinterpret_cast<const ShapeItem*>(item);
      // The handle is saved before the copy is cleared, because the blob behind the record still
      // needs it.
      const Handle32 fill = record.fillPicture;
      record.fillPicture = 0;
      WriteRecord(out, record);
      WriteGlobalBlob(out, fill);
      return true;
    }
    case kItemPolyline: {
      PolylineItem record = *reinterpret_cast<const PolylineItem*>(item);
      const Handle32 fill = record.fillPicture;
      record.fillPicture = 0;
      WriteRecord(out, record);
      WriteGlobalBlob(out, fill);
      return true;
    }
    case kItemText: WriteRecord(out, *reinterpret_cast<const TextItem*>(item)); return true;
    case kItemPicture: return WritePicture(*reinterpret_cast<const PictureItem*>(item), out);
    case kItemOle1: return WriteOle1(*reinterpret_cast<const Ole1Item*>(item), out);
    case kItemMetafile: return WriteMetafile(*reinterpret_cast<const MetafileItem*>(item), out);
    case kItemGroup: {
      const auto* group = reinterpret_cast<const GroupItem*>(item);
      GroupItem record = *group;
      record.members = 0;
      WriteRecord(out, record);
      if (!WriteItemForms(ListFromId(group->members), out)) return false;
      // Only a group closes its own list here; for a page's list, WritePageBlock writes the end
      // mark.
      out.WriteInt32(kItemListEnd);
      return true;
    }
    case kItemEffectText: {
      EffectTextItem record = *reinterpret_cast<const EffectTextItem*>(item);
      record.workCopy = record.textCache = record.shadowCache = 0;
      WriteRecord(out, record);
      return true;
    }
    case kItemCntr: WriteRecord(out, *reinterpret_cast<const CntrItem*>(item)); return true;
    default: return false;
  }
}

bool WriteThumbnailForm(const PictureItem& thumbnail, ArchiveWriter& out) {
  return WritePicture(thumbnail, out, true);
}

bool WriteItemForms(const ItemNode* list, ArchiveWriter& out) {
  for (const ItemNode* node = list; node; node = ListNext(node))
    if (!WriteItemForm(ListItem(node), out)) return false;
  return true;
}

bool ReadItemList(LayoutContext* context, ArchiveReader& in, ItemNode** list, int depth) {
  if (!context || !list) return false;
  ItemNode* read = nullptr;  // front to back while reading
  int32_t count = 0;
  for (;;) {
    int32_t kind = 0;
    if (!in.ReadInt32(kind)) break;
    // A leading 0 does not end the list but goes on to ReadItemForm. The count includes the
    // thumbnail, so a thumbnail followed by 0 is a complete, empty list.
    if (kind == kItemListEnd || (kind == kItemNone && count > 0)) {
      *list = ListReverse(read);
      return true;
    }
    ItemHeader* item = ReadItemForm(context, kind, in, depth);
    if (!item) break;
    ++count;
    // This applies at every depth, so such a picture inside a group also becomes the context's
    // thumbnail and not a member.
    if (IsThumbnail(item)) {
      TakeThumbnail(context, item);
      continue;
    }
    item->selected = 0;
    // Each item goes to the front, which needs no walk to the end: A, B, C are held as C, B, A
    // until the reversal at the end mark.
    ItemNode* node = ListPushFront(item, read);
    if (!node) {
      // The item is in no list yet, so the clean-up after the loop would miss it.
      ItemDelete(context, item);
      break;
    }
    read = node;
  }
  ItemListDelete(context, ListToId(read));
  return false;
}
