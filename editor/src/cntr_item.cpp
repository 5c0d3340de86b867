/*
 * Keeps embedded objects as lists of compound-storage entries, one store of items per document id,
 * and draws, saves, loads and pastes them. A record in a layout names its item by key, and the
 * number of such records on the pages and in the undo store decides what Collect keeps. Drawing
 * takes the picture from an item's presentation stream, which TakeChange and StorageFromFile write
 * in the layout that Presentation reads back. Saved sections and clipboard bytes carry the entries
 * inline, or a section names a storage in the compound file. The storage itself must stand first
 * in an entry list, because ReadInline and ClassId look for it there.
 */
#include "cntr_item.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "edit_undo.h"
#include "engine_metafile.h"
#include "item_common.h"
#include "item_kind.h"
#include "item_list.h"
#include "layout_context.h"
#include "qvn/gdi/emf.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/metafile.h"
#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/mapped_file.h"

namespace tsly {
namespace {

// Opens each item of a client section; kObjectTag opens the clipboard form, so neither reader
// accepts the other's bytes.
constexpr char kTag[4] = {'Q', 'v', 'C', 'I'};
constexpr char kObjectTag[4] = {'Q', 'v', 'C', 'O'};
// Written after an item's key: the entries follow inline, or just the name of their storage in the
// compound file.
constexpr int32_t kWhereFile = 0, kWhereInline = 1;
// The standard clipboard format numbers, as the presentation stream holds them.
constexpr uint32_t kCfMetafilePict = 3, kCfDib = 8, kCfEnhMetafile = 14;
// The leading control character belongs to the stream name and takes part in the comparison, here
// and in kNativeStream.
const std::string kPresentationStream = "\x02OlePres000";
const std::string kNativeStream = "\x01Ole10Native";
// 268,435,456 bytes, which still fits the 32-bit length written in front of the native data.
constexpr size_t kMaxObjectFile = 256u << 20;  // a file taken into a layout

// Document id to store. The static is built on first use, so nothing depends on the order of
// initialization between source files.
std::map<uint32_t, std::unique_ptr<ClientItems>>& Stores() {
  static std::map<uint32_t, std::unique_ptr<ClientItems>> stores;
  return stores;
}
// Starts at 1, since a context's document id of 0 means that it has no store yet.
uint32_t nextStore = 1;

// Calls f for every kind-18 record of the list, group members included.
template <class F>
void ForEachRecord(const ItemNode* list, F&& f, int depth = 0) {
  // Members of a group lie one level deeper. The limit bounds the recursion even when the ids of
  // nested groups lead back to an outer list.
  if (depth > kMaxGroupDepth + 1) return;
  for (const ItemNode* node = list; node; node = ListNext(node)) {
    ItemHeader* item = ListItem(node);
    if (!item) continue;
    if (item->kind == kItemCntr) f(*reinterpret_cast<CntrItem*>(item));
    if (item->kind == kItemGroup)
      ForEachRecord(ListFromId(reinterpret_cast<GroupItem*>(item)->members), f, depth + 1);
  }
}

// A read past the end gives 0 instead of failing, so callers check the value or the length
// afterwards. Presentation, for instance, refuses a cut-off stream because its device size comes
// out as 0, below 4.
uint32_t U32(std::string_view b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

bool ReadBlob(ArchiveReader& in, std::string* out) {
  uint32_t size = 0;
  if (!in.ReadBlobSize(size)) return false;
  // An empty blob needs a pointer that is not null, or the check below would take it for a failed
  // read.
  const unsigned char* bytes = size ? in.Take(size) : reinterpret_cast<const unsigned char*>("");
  if (!bytes) return false;
  out->assign(reinterpret_cast<const char*>(bytes), size);
  return true;
}

// The entry count, then a flag, path and data for each entry, in the order ReadInline takes them.
// The list has to start with the storage itself to be readable again.
void WriteInline(ArchiveWriter& out, const std::vector<qvn::CompoundEntry>& storage) {
  out.WriteInt32(static_cast<int32_t>(storage.size()));
  for (const qvn::CompoundEntry& e : storage) {
    out.WriteInt32(e.storage ? 1 : 0);
    out.WriteBlob(e.path.data(), static_cast<uint32_t>(e.path.size()));
    out.WriteBlob(e.data.data(), static_cast<uint32_t>(e.data.size()));
  }
}

// A storage's entries as they stand inline: the storage itself first.
bool ReadInline(ArchiveReader& in, std::vector<qvn::CompoundEntry>* storage) {
  int32_t n = 0;
  // The count is held against the bytes left, at 12 an entry, before any entry is read: with 120
  // bytes left, a count of 11 is refused.
  if (!in.ReadInt32(n) || n < 1 || static_cast<size_t>(n) > in.remaining() / 12) return false;
  std::set<std::string> storages;
  for (int32_t i = 0; i < n; ++i) {
    int32_t isStorage = 0;
    qvn::CompoundEntry e;
    if (!in.ReadInt32(isStorage) || !ReadBlob(in, &e.path) || !ReadBlob(in, &e.data)) return false;
    e.storage = isStorage != 0;
    // The storage itself first; every other entry inside a storage named
    // before it, so the entries can be written back as they are.
    const size_t slash = e.path.rfind('/');
    // "A/B" has the parent "A", and "B" has the empty path, which the first entry put into the
    // set. A stream is never added to the set, so an entry below a stream is refused.
    const std::string parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
    if (i == 0 ? (!e.path.empty() || !e.storage) : (e.path.empty() || !storages.count(parent))) return false;
    if (e.storage) storages.insert(e.path);
    storage->push_back(std::move(e));
  }
  return true;
}

// Entries read from the file under the storage's name, made relative.
bool FromFile(const std::string_view& file, const std::string& name, std::vector<qvn::CompoundEntry>* storage) {
  std::vector<qvn::CompoundEntry> entries;
  if (name.empty() || qvn::ReadCompoundStorage(file, name, entries) != qvn::CompoundStatus::Ok) return false;
  // With the name "Embedding 3" (11 characters), "Embedding 3/X" loses 12 characters and becomes
  // "X", while the storage's own entry gets the empty path.
  for (qvn::CompoundEntry& e : entries) e.path = e.path.size() > name.size() ? e.path.substr(name.size() + 1) : "";
  *storage = std::move(entries);
  return true;
}

// Reads the fields in the order WriteClientSection puts them out. On failure the item may be
// partly filled, so callers drop it.
bool ReadItem(ArchiveReader& in, const std::string_view* file, CTsy2CntrItem* item) {
  char tag[4];
  int32_t schema = -1, where = -1;
  if (!in.Read(tag, 4) || std::memcmp(tag, kTag, 4) != 0) return false;
  if (!in.ReadInt32(schema) || schema != 0) return false;
  if (!in.Read(&item->position, sizeof item->position) || !in.ReadInt32(item->pageIndex) || !in.ReadInt32(item->key))
    return false;
  // Keys from 0 to kMaxClientKey - 1 are accepted; FreeKey indexes a table of that size by them.
  if (item->key < 0 || item->key >= kMaxClientKey || !in.ReadInt32(where)) return false;
  if (where == kWhereInline) return ReadInline(in, &item->storage);
  std::string name;
  // Without a compound file an item that refers to one is refused, which is how ReadPastedSection
  // takes inline items alone.
  return where == kWhereFile && file && ReadBlob(in, &name) && FromFile(*file, name, &item->storage);
}

// The header is 40 bytes: format at 4, device size at 8, width at 28, height at 32, data length at
// 36. Presentation finds the fields at these places, so both must change together.
std::string PresentationStream(uint32_t format, int32_t width, int32_t height, const std::string& data) {
  std::string s;
  PutU32(s, 0xFFFFFFFFu);  // a standard clipboard format follows
  PutU32(s, format);
  PutU32(s, 4);            // no target device
  PutU32(s, 1);            // content aspect
  PutU32(s, 0xFFFFFFFFu);  // lindex
  PutU32(s, 0);            // advise flags
  PutU32(s, 0);
  PutU32(s, static_cast<uint32_t>(width));
  PutU32(s, static_cast<uint32_t>(height));
  PutU32(s, static_cast<uint32_t>(data.size()));
  return s + data;
}

// Copies the bytes while the block is locked; the handle stays the caller's to free. An empty
// string means the block could not be locked.
std::string DibBytes(uint32_t dib) {
  qvn::GlobalLockGuard lock(dib);
  return lock.data() ? std::string(reinterpret_cast<const char*>(lock.data()), GlobalSize(dib)) : std::string();
}

// Frees the intermediate handle, so the caller has just the bytes.
std::string DibOfImage(const QImage& source) {
  const uint32_t dib = DibHandleOfImage(source);
  std::string bytes = dib ? DibBytes(dib) : std::string();
  if (dib) GlobalFree(dib);
  return bytes;
}

// The generic picture of a file that is no picture: a page with its name.
std::string IconDib(const std::string& fileName) {
  QImage image(240, 120, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(QColor(240, 240, 224));
  p.drawPolygon(QPolygon({QPoint(95, 8), QPoint(133, 8), QPoint(145, 20), QPoint(145, 70), QPoint(95, 70)}));
  p.drawLine(133, 8, 133, 20);
  p.drawLine(133, 20, 145, 20);
  p.setFont(QFont(QStringLiteral("IPAGothic"), 11));
  p.drawText(QRect(4, 76, 232, 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
             QString::fromUtf8(fileName.c_str()));
  // Painting has to end before the image's pixels are read for the DIB.
  p.end();
  return DibOfImage(image);
}

}  // namespace

// The caller owns the returned handle and releases it with GlobalFree, as DibOfImage does. 0 means
// that no DIB could be made.
uint32_t DibHandleOfImage(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  const uint32_t dib = qvn::CreateDib(image.width(), image.height(), 24);
  if (!dib) return 0;
  qvn::GlobalLockGuard lock(dib);
  const auto layout = qvn::ParseDib(lock.data(), lock.size());
  if (layout)
    for (int y = 0; y < image.height(); ++y) {
      const uchar* src = image.constScanLine(y);
      uint8_t* row = lock.data() + layout->bitsOffset + size_t(layout->topDown ? y : image.height() - 1 - y) * layout->stride;
      for (int x = 0; x < image.width(); ++x) {
        // The image has red first and a 24-bit DIB blue first, so the outer two bytes change
        // places.
        row[x * 3] = src[x * 3 + 2];
        row[x * 3 + 1] = src[x * 3 + 1];
        row[x * 3 + 2] = src[x * 3];
      }
    }
  return dib;
}

// Client items --------------------------------------------------------------

bool CTsy2CntrItem::Presentation(uint32_t* format, std::string_view* data, int32_t* width, int32_t* height) const {
  for (const qvn::CompoundEntry& e : storage) {
    if (e.storage || e.path != kPresentationStream) continue;
    const std::string_view s = e.data;
    size_t at = 0;
    const uint32_t marker = U32(s, at);
    at += 4;
    if (marker != 0xFFFFFFFFu && marker != 0xFFFFFFFEu) return false;  // named formats are not drawn
    *format = U32(s, at);
    at += 4;
    const uint32_t device = U32(s, at);
    // The device size counts its own four bytes, so 4 means no device follows. The upper bound
    // keeps the offset from wrapping when it is added.
    if (device < 4 || device > s.size()) return false;
    at += device;  // the size, then the target device
    at += 16;      // aspect, lindex, advise flags, reserved
    *width = static_cast<int32_t>(U32(s, at));
    *height = static_cast<int32_t>(U32(s, at + 4));
    const uint32_t size = U32(s, at + 8);
    at += 12;
    // The offset is tested first, because the subtraction would wrap around if the header ran past
    // the end.
    if (at > s.size() || size > s.size() - at) return false;
    *data = s.substr(at, size);
    return true;
  }
  return false;
}

// Every path that draws nothing ends in the grey outline: no presentation, an unhandled format,
// bytes that do not parse, or a playback that returns 0. The object's place thus stays visible.
void CTsy2CntrItem::Draw(Handle32 dc, const Rect32& rect) const {
  uint32_t format = 0;
  std::string_view data;
  int32_t w = 0, h = 0;
  bool drawn = false;
  if (Presentation(&format, &data, &w, &h)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    if (format == kCfDib) {
      if (const auto layout = qvn::ParseDib(bytes, data.size()))
        drawn = qvn::StretchDIBits(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, 0,
                                   layout->width, layout->height, bytes, data.size(), qvn::DIB_RGB_COLORS,
                                   qvn::SRCCOPY) != 0;
    } else if (format == kCfMetafilePict) {
      if (const Handle32 metafile = qvn::SetMetaFileBitsEx(static_cast<uint32_t>(data.size()), bytes)) {
        // The handle exists for this one playback and is deleted whether or not it succeeded.
        drawn = PlayMetafileInRect(dc, metafile, Rect32{0, 0, 0, 0}, rect, 0) != 0;
        qvn::DeleteMetaFile(metafile);
      }
    } else if (format == kCfEnhMetafile) {
      if (const uint32_t metafile = qvn::SetEnhMetaFileBits(static_cast<uint32_t>(data.size()), bytes)) {
        const qvn::DcRect r{rect.left, rect.top, rect.right, rect.bottom};
        drawn = qvn::PlayEnhMetaFile(dc, metafile, &r) != 0;
        qvn::DeleteEnhMetaFile(metafile);
      }
    }
  }
  if (!drawn) {
    const Point32 pts[5] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom},
                            {rect.left, rect.bottom}, {rect.left, rect.top}};
    DrawGreyOutline(dc, pts);
  }
}

CTsy2CntrItem* ClientItems::Find(int32_t key) const {
  for (const auto& item : items_)
    if (item->key == key) return item.get();
  return nullptr;
}

// The lowest key not in use: with 0, 1 and 3 taken it gives 2. kMaxClientKey itself stands for a
// full store.
int32_t ClientItems::FreeKey() const {
  std::vector<bool> taken(kMaxClientKey, false);
  for (const auto& item : items_)
    if (item->key >= 0 && item->key < kMaxClientKey) taken[item->key] = true;
  for (int32_t key = 0; key < kMaxClientKey; ++key)
    if (!taken[key]) return key;
  return kMaxClientKey;
}

// Returns nullptr when all keys are taken. The pointer stays good while the list grows, since
// items are held by unique_ptr, but not after the item is collected or the store freed. Until a
// record refers to the item, the next Collect removes it.
CTsy2CntrItem* ClientItems::Add(std::vector<qvn::CompoundEntry> storage) {
  const int32_t key = FreeKey();
  if (key >= kMaxClientKey) return nullptr;
  auto item = std::make_unique<CTsy2CntrItem>();
  item->key = key;
  item->storage = std::move(storage);
  if (context_) {
    // Notes the slot of the page shown now; without a context or a matching page the index keeps
    // its default.
    for (int slot = 0; slot < kPageSlots; ++slot)
      if (context_->pages[slot] && context_->pages[slot] == context_->currentPage) item->pageIndex = slot;
  }
  items_.push_back(std::move(item));
  return items_.back().get();
}

// Goes through all page slots, not just the current page, and counts records inside groups too.
// WriteClientSection uses it alone, without the undo store.
int32_t ClientItems::CountPageReferences(int32_t key) const {
  if (!context_) return 0;
  int32_t count = 0;
  const auto count1 = [&](const CntrItem& record) { count += record.clientKey == key ? 1 : 0; };
  for (int slot = 0; slot < kPageSlots; ++slot)
    if (const LayoutPage* page = LayoutPageAt(context_, slot)) ForEachRecord(ListFromId(page->items), count1);
  return count;
}

int32_t ClientItems::CountReferences(int32_t key) const {
  int32_t count = CountPageReferences(key);
  // A deleted record that undo can bring back still counts, so its object survives until the undo
  // store lets go of it.
  if (context_) ForEachRecord(UndoStoredItems(context_), [&](const CntrItem& r) { count += r.clientKey == key ? 1 : 0; });
  return count;
}

// Counts are made afresh from the records, so no caller has to keep refCount exact in between.
void ClientItems::Collect() {
  for (const auto& item : items_) item->refCount = CountReferences(item->key);
  std::erase_if(items_, [](const std::unique_ptr<CTsy2CntrItem>& item) { return item->refCount <= 0; });
}

// Makes the store on first use and writes its new id into the context. A store that exists is
// pointed at the context passed here, so later counts run over its pages.
ClientItems& ClientStoreOf(LayoutContext* context) {
  if (ClientItems* store = ClientStore(context->document)) {
    store->SetContext(context);
    return *store;
  }
  context->document = nextStore++;
  return *(Stores()[context->document] = std::make_unique<ClientItems>(context));
}

ClientItems* ClientStore(uint32_t document) {
  const auto found = Stores().find(document);
  return found == Stores().end() ? nullptr : found->second.get();
}

// Clearing the id makes the next ClientStoreOf start a new, empty store. Items obtained from the
// old one are gone.
void FreeClientStore(LayoutContext* context) {
  if (!context) return;
  FreeClientStore(context->document);
  context->document = 0;
}

void FreeClientStore(uint32_t document) {
  if (document) Stores().erase(document);
}

void DrawClientItem(Handle32 dc, const Rect32& rect, int32_t key, uint32_t document) {
  const ClientItems* store = ClientStore(document);
  if (!store) return;
  if (const CTsy2CntrItem* item = store->Find(key)) {
    item->Draw(dc, rect);
  } else if (store->unreadable) {
    const Point32 pts[5] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom},
                            {rect.left, rect.bottom}, {rect.left, rect.top}};
    DrawGreyOutline(dc, pts);
  }
}

// Changes no count. It answers whether a store of any document holds the key, with the key itself
// or -1.
int32_t AddRefClientItem(int32_t key) {
  for (const auto& [id, store] : Stores())
    if (store->Find(key)) return key;
  return -1;
}

// The section --------------------------------------------------------------

void WriteClientSection(LayoutContext* context, ArchiveWriter& out, std::vector<qvn::CompoundEntry>* fileStorages) {
  ClientItems* store = context ? ClientStore(context->document) : nullptr;
  if (!store) {
    // A count of 0 is still written, so ReadClientSection finds a complete section.
    out.WriteInt32(0);
    return;
  }
  std::vector<const CTsy2CntrItem*> shown;
  // Items that only undo refers to are left out of the saved section.
  for (const auto& item : store->items())
    if (store->CountPageReferences(item->key) > 0) shown.push_back(item.get());
  out.WriteInt32(static_cast<int32_t>(shown.size()));
  for (const CTsy2CntrItem* item : shown) {
    out.Write(kTag, 4);
    out.WriteInt32(0);
    out.Write(&item->position, sizeof item->position);
    out.WriteInt32(item->pageIndex);
    out.WriteInt32(item->key);
    if (!fileStorages) {
      out.WriteInt32(kWhereInline);
      WriteInline(out, item->storage);
      continue;
    }
    out.WriteInt32(kWhereFile);
    const std::string name = "Embedding " + std::to_string(item->key);
    out.WriteBlob(name.data(), static_cast<uint32_t>(name.size()));
    // The entries are handed to the caller under the item's name, and the section keeps just the
    // name. For key 3, the entry "X" becomes "Embedding 3/X", which FromFile turns back into "X".
    for (const qvn::CompoundEntry& e : item->storage)
      fileStorages->push_back({e.path.empty() ? name : name + "/" + e.path, e.storage, e.data});
  }
}

bool ReadClientSection(LayoutContext* context, ArchiveReader& in, const std::string_view* compoundFile) {
  int32_t count = -1;
  if (!in.ReadInt32(count) || count < 0 || count > kMaxClientKey) return false;
  // Items are gathered here first, so a section that does not parse, or that has one key twice,
  // adds nothing to the store.
  std::vector<std::unique_ptr<CTsy2CntrItem>> read;
  std::set<int32_t> keys;
  for (int32_t i = 0; i < count; ++i) {
    auto item = std::make_unique<CTsy2CntrItem>();
    if (!ReadItem(in, compoundFile, item.get()) || !keys.insert(item->key).second) return false;
    read.push_back(std::move(item));
  }
  // A layout without objects gets no store.
  if (read.empty()) return true;
  ClientItems& store = ClientStoreOf(context);
  for (auto& item : read) {
    if (store.Find(item->key)) return false;
    item->refCount = 0;
    store.items_.push_back(std::move(item));
  }
  // Runs after the last item is in. refCount was set to 0 before, and the counts come from the
  // records the context holds at this point.
  for (const auto& item : store.items_) item->refCount = store.CountReferences(item->key);
  return true;
}

bool ReadPastedSection(ArchiveReader& in, std::vector<PastedClientItem>* items) {
  int32_t count = -1;
  if (!in.ReadInt32(count) || count < 0 || count > kMaxClientKey) return false;
  // The list is sized by the bytes left, at 32 an item, so a false count cannot cause a large
  // allocation. A count of 5 with 96 bytes left gives 3 places, and the next line refuses it.
  std::vector<PastedClientItem> read(static_cast<size_t>(std::min<int64_t>(count, in.remaining() / 32)));
  if (read.size() != static_cast<size_t>(count)) return false;
  for (PastedClientItem& p : read)
    if (!ReadItem(in, nullptr, &p.item)) return false;
  *items = std::move(read);
  return true;
}

// Gives the pasted items keys in the document and rewrites the records to match. The storages are
// copied, so the pasted items remain usable for another paste.
void PasteClientItems(LayoutContext* context, ItemNode* records, std::vector<PastedClientItem>& items) {
  std::set<int32_t> referenced;
  ForEachRecord(records, [&](const CntrItem& r) { referenced.insert(r.clientKey); });
  ClientItems& store = ClientStoreOf(context);
  // This has to come before the additions: the records still carry their old keys, so a later
  // Collect could drop the new items.
  store.Collect();  // keys only a deleted record held are free again
  std::map<int32_t, int32_t> keyOf;  // pasted key -> key in the document
  std::vector<PastedClientItem*> colliding;
  // Keys that are free stay; the others get the lowest free ones after.
  for (PastedClientItem& p : items) {
    // Skips items that no pasted record uses, and a second item with a key already dealt with.
    if (!referenced.count(p.item.key) || keyOf.count(p.item.key)) continue;
    if (store.Find(p.item.key)) {
      // Set aside so that it cannot take a key a later item could keep. If the document holds 0
      // and items 0 and 1 are pasted, 1 stays 1 and 0 then becomes 2; handled at once, 0 would
      // have taken 1.
      colliding.push_back(&p);
      keyOf[p.item.key] = -1;
      continue;
    }
    keyOf[p.item.key] = p.item.key;
    CTsy2CntrItem* added = store.Add(p.item.storage);
    if (!added) continue;
    // Add took the lowest free key: give it the key it carries instead.
    added->key = p.item.key;
    added->position = p.item.position;
    added->pageIndex = p.item.pageIndex;
  }
  for (PastedClientItem* p : colliding) {
    CTsy2CntrItem* added = store.Add(p->item.storage);
    keyOf[p->item.key] = added ? added->key : -1;
    if (added) added->position = p->item.position, added->pageIndex = p->item.pageIndex;
  }
  // A record whose item did not come along refers to nothing (never to
  // another object of the document that happens to bear its key).
  ForEachRecord(records, [&](CntrItem& r) {
    const auto found = keyOf.find(r.clientKey);
    // Each record is looked up once by its old key, so a new key that equals another item's old
    // key is not translated twice.
    r.clientKey = found == keyOf.end() ? -1 : found->second;
  });
}

// Our clipboard type: the tag, then the storage inline.
std::string ClientItemClipboardBytes(const CTsy2CntrItem& item) {
  ArchiveWriter out;
  out.Write(kObjectTag, 4);
  WriteInline(out, item.storage);
  return out.take();
}

std::optional<std::vector<qvn::CompoundEntry>> ClientItemFromClipboardBytes(std::string_view bytes) {
  ArchiveReader in(bytes);
  char tag[4];
  std::vector<qvn::CompoundEntry> storage;
  // Bytes left over after the entries make the whole value invalid, as does a wrong tag.
  if (!in.Read(tag, 4) || std::memcmp(tag, kObjectTag, 4) != 0 || !ReadInline(in, &storage) || in.remaining())
    return std::nullopt;
  return storage;
}

// The 16 bytes are the data of the first entry. Empty when that entry is not the storage itself,
// has another length, or is all zeros.
std::string CTsy2CntrItem::ClassId() const {
  if (storage.empty() || !storage[0].path.empty() || storage[0].data.size() != 16) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(storage[0].data.data());
  if (std::all_of(b, b + 16, [](unsigned char c) { return c == 0; })) return {};
  char text[39];
  // The first three groups are stored low byte first: 78 56 34 12 prints as 12345678. The
  // remaining eight bytes print in order. The text has 38 characters and a terminator, which fills
  // the buffer.
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string CTsy2CntrItem::Native() const {
  for (const qvn::CompoundEntry& e : storage)
    if (!e.storage && e.path == kNativeStream) {
      const uint32_t size = U32(e.data, 0);
      // The length is compared with the data after its own four bytes; one that claims more gives
      // an empty string, not a shortened object.
      return e.data.size() >= 4 && size <= e.data.size() - 4 ? e.data.substr(4, size) : std::string();
    }
  return {};
}

// Puts the server's new data and picture in place and leaves the other entries, the class id among
// them, as they were.
void CTsy2CntrItem::TakeChange(std::string_view native, std::string_view dib) {
  const auto layout = qvn::ParseDib(dib.data(), dib.size());
  // Pixels to HIMETRIC at 96 an inch, rounded down: 96 pixels give 2540, and 100 give 2645. A DIB
  // that does not parse gives 0 by 0.
  const int32_t w = layout ? layout->width * 2540 / 96 : 0, h = layout ? layout->height * 2540 / 96 : 0;
  std::string nativeStream;
  PutU32(nativeStream, static_cast<uint32_t>(native.size()));
  nativeStream.append(native);
  // Both streams are built in full before an entry is touched, so the arguments may be views into
  // this same storage.
  const std::pair<std::string, std::string> replaced[] = {
      {kNativeStream, std::move(nativeStream)}, {kPresentationStream, PresentationStream(kCfDib, w, h, std::string(dib))}};
  for (const auto& entry : replaced) {
    const std::string& path = entry.first;
    const auto found = std::find_if(storage.begin(), storage.end(),
                                    [&](const qvn::CompoundEntry& e) { return !e.storage && e.path == path; });
    if (found != storage.end()) found->data = entry.second;
    else storage.push_back({path, false, entry.second});
  }
}

// The inverse of ClassId, taking upper and lower case digits. Braces and hyphens must stand
// exactly in place.
std::optional<std::string> ClassIdBytes(std::string_view t) {
  if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-')
    return std::nullopt;
  const auto hex = [&](size_t at) -> int {
    int v = 0;
    for (size_t i = at; i < at + 2; ++i) {
      const char c = t[i];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  // Byte positions of the text, in the order the 16 bytes are stored.
  constexpr size_t at[16] = {7, 5, 3, 1, 12, 10, 17, 15, 20, 22, 25, 27, 29, 31, 33, 35};
  std::string out(16, '\0');
  for (size_t i = 0; i < 16; ++i) {
    const int v = hex(at[i]);
    if (v < 0) return std::nullopt;
    out[i] = static_cast<char>(v);
  }
  return out;
}

std::vector<qvn::CompoundEntry> StorageOfObject(const std::string& clsidBytes, std::string_view native,
                                                std::string_view dib) {
  CTsy2CntrItem item;
  // The storage itself goes in first; TakeChange then appends the two streams behind it.
  item.storage = {{"", true, clsidBytes}};
  item.TakeChange(native, dib);
  // A member of a local is not moved on return by itself; without the move the entries would be
  // copied.
  return std::move(item.storage);
}

// Gives nothing when the file cannot be opened, is over the size limit, or ends up without a DIB
// that parses.
std::optional<std::vector<qvn::CompoundEntry>> StorageFromFile(const std::string& nativePath) {
  qvn::MappedFile file;
  if (!file.open(nativePath) || file.view().size() > kMaxObjectFile) return std::nullopt;
  const std::string_view bytes = file.view();
  std::string native;
  PutU32(native, static_cast<uint32_t>(bytes.size()));
  native.append(bytes);
  // A picture shows itself; any other file an icon with its name.
  std::string dib;
  try {
    qvn::ImagingControl control;
    if (control.load(nativePath) == 0)
      if (const uint32_t h = control.getDib()) {
        dib = DibBytes(h);
        GlobalFree(h);
      }
  } catch (const qvn::ImagingException&) {
    dib.clear();  // no picture the control can read
  }
  // Also reached when the load fails without an exception or yields no DIB, so such files get the
  // icon too. At 240 by 120 pixels its extent is 6350 by 3175.
  if (dib.empty()) {
    const size_t slash = nativePath.find_last_of('/');
    dib = IconDib(slash == std::string::npos ? nativePath : nativePath.substr(slash + 1));
  }
  const auto layout = qvn::ParseDib(dib.data(), dib.size());
  if (!layout) return std::nullopt;
  // The extent in HIMETRIC at 96 pixels an inch.
  const int32_t w = layout->width * 2540 / 96, h = layout->height * 2540 / 96;
  return std::vector<qvn::CompoundEntry>{{"", true, ""},
                                         {kNativeStream, false, native},
                                         {kPresentationStream, false, PresentationStream(kCfDib, w, h, dib)}};
}

}  // namespace tsly
