// The layout document's OLE 2 client items (CTsy2CntrItem): each kind-18
// record of a page shows one by its key. No object runtime exists here, so
// a client item is its storage kept byte for byte, drawn from the cached
// presentation inside it.
//
// Ownership: every layout context that holds client items has a store of
// its own (the context's document field names it), so a service always acts
// on the document that owns the record. A client item lives while a record
// that can still be shown refers to it: the page lists of its context and
// the undo store are searched (Collect), never a count that copies and
// deletions must keep in step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_stream.h"
#include "engine_records.h"
#include "qvn/system/compound_file.h"

class QImage;

namespace tsly {

constexpr int32_t kMaxClientKey = 32000;

class CTsy2CntrItem {
 public:
  int32_t refCount = 0;   // kind-18 records holding the key (CountReferences)
  int32_t key = 0;
  Rect32 position{200, 200, 600, 600};
  int32_t pageIndex = 0;
  // The object's storage: the storage itself first (path "", data its class
  // id), then its streams and storages by paths inside it.
  std::vector<qvn::CompoundEntry> storage;

  // Draws the cached presentation into the device rectangle; a frame when
  // there is none that can be drawn.
  void Draw(Handle32 dc, const Rect32& rect) const;
  // The cached presentation's format (3 metafile, 8 DIB, 14 enhanced
  // metafile) and bytes, when the storage holds one.
  bool Presentation(uint32_t* format, std::string_view* data, int32_t* width, int32_t* height) const;
  // The class id of the object's storage as "{XXXXXXXX-XXXX-...}" (upper
  // case), empty when it has none (an object made from a file).
  std::string ClassId() const;
  // The native data ("\1Ole10Native": a 32-bit size and the bytes), empty
  // when the storage holds none.
  std::string Native() const;
  // A change from the object's server: the native data and the DIB
  // presentation replaced, every other entry kept.
  void TakeChange(std::string_view native, std::string_view dib);
};

// The 16 bytes of a class id written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
// nullopt for any other text.
std::optional<std::string> ClassIdBytes(std::string_view text);
// A storage of the class holding the native data and the DIB presentation.
std::vector<qvn::CompoundEntry> StorageOfObject(const std::string& clsidBytes, std::string_view native,
                                                std::string_view dib);

class ClientItems {
 public:
  explicit ClientItems(LayoutContext* context) : context_(context) {}
  LayoutContext* context() const { return context_; }
  void SetContext(LayoutContext* context) { context_ = context; }
  const std::vector<std::unique_ptr<CTsy2CntrItem>>& items() const { return items_; }

  CTsy2CntrItem* Find(int32_t key) const;
  // The lowest key from 0 that no item holds (kMaxClientKey when all are).
  int32_t FreeKey() const;
  // A new item with the lowest free key and the storage.
  CTsy2CntrItem* Add(std::vector<qvn::CompoundEntry> storage);
  // Records holding the key on the context's used pages (groups at any
  // depth) and in its undo store.
  int32_t CountReferences(int32_t key) const;
  // The same without the undo store: the records a saved file keeps.
  int32_t CountPageReferences(int32_t key) const;
  // Sets every item's count and deletes those no record refers to.
  void Collect();
  void Clear() { items_.clear(); }

  // The client section was in a form this program cannot read: its records
  // draw their frames only.
  bool unreadable = false;

 private:
  friend bool ReadClientSection(LayoutContext*, ArchiveReader&, const std::string_view*);
  LayoutContext* context_;
  std::vector<std::unique_ptr<CTsy2CntrItem>> items_;
};

// The store of the context's document (made on first need).
ClientItems& ClientStoreOf(LayoutContext* context);
// The store a document field names, or nullptr.
ClientItems* ClientStore(uint32_t document);
// Forgets the context's store (its items go with it).
void FreeClientStore(LayoutContext* context);
void FreeClientStore(uint32_t document);

// The shell's services for kind-18 records. Drawing acts on the document
// that owns the record (the context's); an item no record can reach any
// more is deleted by Collect, so a release has nothing to count. A copy of
// a record keeps its key while some document holds that item, else it
// refers to nothing (-1, never an unrelated item 0).
void DrawClientItem(Handle32 dc, const Rect32& rect, int32_t key, uint32_t document);
int32_t AddRefClientItem(int32_t key);

// The client section (see README): a count, then per item the tag "QvCI",
// schema 0, position, page index, key and its storage: in a layout file the
// name of a storage of the file ("Embedding <key>"), on the clipboard the
// storage's entries themselves. Only items a page shows are written (one
// that only the undo store still shows means nothing in a file). The writer adds the file's storages to
// *fileStorages (nullptr: written inline).
void WriteClientSection(LayoutContext* context, ArchiveWriter& out, std::vector<qvn::CompoundEntry>* fileStorages);
// Reads the section into the context's store; the storages named are taken
// from the compound file's bytes (nullptr: inline). False when the section
// is not in this form or does not hold up: nothing is added then.
bool ReadClientSection(LayoutContext* context, ArchiveReader& in, const std::string_view* compoundFile);

// Items of a pasted section, to be given to the document by PasteClientItems.
struct PastedClientItem {
  CTsy2CntrItem item;
};
bool ReadPastedSection(ArchiveReader& in, std::vector<PastedClientItem>* items);
// Gives the context's store a copy of every pasted item that the records
// refer to, under a key of its own where the key is taken (the records'
// keys are changed to match); items no record refers to are left out.
void PasteClientItems(LayoutContext* context, ItemNode* records, std::vector<PastedClientItem>& items);

// One object's storage and picture as our clipboard type carries it.
std::string ClientItemClipboardBytes(const CTsy2CntrItem& item);
std::optional<std::vector<qvn::CompoundEntry>> ClientItemFromClipboardBytes(std::string_view bytes);

// A storage for an object made from a file: the file's bytes as native data
// and a picture (the imaging control's, or an icon with the file's name) as
// the cached presentation. nullopt when the file cannot be read.
std::optional<std::vector<qvn::CompoundEntry>> StorageFromFile(const std::string& nativePath);

// A new 24-bit DIB handle holding the image (the caller frees it); 0 when
// none can be had.
uint32_t DibHandleOfImage(const QImage& image);

}  // namespace tsly
