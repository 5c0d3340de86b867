// Kind 10: items holding an OLE 1 object, reached through the OLE 1 client
// library bound by name on first use ("olecli32.dll").
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "engine_file.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_common.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_templates.h"
#include "ole1_binding.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/names.h"
#include "text_block.h"

namespace {

// The library's functions in binding order; the nine used come first in
// this table's enum for the wrappers.
constexpr std::array<const char*, 29> kOleNames = {
    "OleActivate", "OleClone", "OleClose", "OleCreate", "OleCreateFromClip", "OleCreateLinkFromClip",
    "OleDelete", "OleDraw", "OleQueryBounds", "OleSetBounds", "OleGetData", "OleGetLinkUpdateOptions",
    "OleLoadFromStream", "OleQueryCreateFromClip", "OleQueryLinkFromClip", "OleQueryReleaseStatus",
    "OleQueryType", "OleRegisterClientDoc", "OleSetHostNames", "OleObjectConvert", "OleQueryName",
    "OleQueryOpen", "OleReconnect", "OleRename", "OleSetData", "OleSetLinkUpdateOptions", "OleUpdate",
    "OleSaveToStream", "OleRevokeClientDoc"};
// These are positions in kOleNames and must move with it: kDraw = 7 picks bound[7], filled from
// "OleDraw".
enum : size_t {
  kClone = 1, kDelete = 6, kDraw = 7, kLoadFromStream = 12, kQueryReleaseStatus = 15, kQueryType = 16,
  kRegisterClientDoc = 17, kSaveToStream = 27, kRevokeClientDoc = 28
};

// Cleared after the first attempt, whether or not the library was there, so a missing library is
// looked for once.
bool notYetBound = true;
qvn::ModuleHandle oleModule = 0;
std::array<void*, kOleNames.size()> bound{};

bool formatsNotYetRegistered = true;
uint32_t formatObjectLink = 0, formatNative = 0, formatOwnerLink = 0;
uint32_t objectNameCounter = 0;

// The address is cast unchecked, so F must be the type that belongs to index; the result is null
// when the library or that function is missing. Binding happens here on demand, so callers need
// not load the library first.
template <class F>
F Fn(size_t index) {
  LoadOleClient();
  return reinterpret_cast<F>(bound[index]);
}

// Record handles of the library's objects.
std::unordered_map<Handle32, OLEOBJECT*>& ObjectTable() {
  static std::unordered_map<Handle32, OLEOBJECT*> table;
  return table;
}
// Handles count up and an erased one is not handed out again before the counter wraps, so an old
// handle finds nothing rather than another object.
Handle32 nextObjectHandle = 0x4F000001u;

Handle32 AddObject(OLEOBJECT* object) {
  if (!object) return 0;
  const Handle32 handle = nextObjectHandle++;
  ObjectTable()[handle] = object;
  return handle;
}

// The client structure: the shared function table and the window.
struct ClientBlock {
  OLECLIENT client;
  Handle32 window;
};

// Notifications from the library are ignored; completion is learnt by polling in Ole1WaitRelease
// instead.
int32_t Ole1ClientCallback(OLECLIENT*, int32_t, OLEOBJECT*) { return 0; }
OLECLIENTVTBL clientTable{Ole1ClientCallback};

OLECLIENT* ClientOf(const Ole1Item& item) {
  auto* block = static_cast<ClientBlock*>(EngineBlock(item.client));
  return block ? &block->client : nullptr;
}

// Records held through a release wait, and those whose deletion was asked
// for meanwhile: they are deleted once the last holder lets go.
std::multiset<Ole1Item*> held;
std::set<Ole1Item*> deleteAsked;

// Each holder adds its own entry to held, so nested holders of one record count separately. The
// destructor removes one entry; the last holder takes back the deletion request and, if
// deleteAtEnd is set, carries it out. With two holders and one request, the first to go leaves the
// request pending.
class KeepAlive {
 public:
  KeepAlive(Ole1Item* item, bool deleteAtEnd) : item_(item), deleteAtEnd_(deleteAtEnd) { held.insert(item); }
  ~KeepAlive() {
    held.erase(held.find(item_));
    if (held.count(item_) || !deleteAsked.erase(item_)) return;
    if (deleteAtEnd_) ItemDelete(nullptr, &item_->header);
  }
  bool gone() const { return deleteAsked.count(item_) != 0; }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

 private:
  Ole1Item* item_;
  bool deleteAtEnd_;
};

// The monotonic clock keeps a change of the system time from stretching or cutting a wait; 5 s and
// 250000000 ns give 5250.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Zeroes the whole field first, so nothing of a longer earlier text stays behind the terminator;
// text that does not fit is cut to size - 1 characters.
void SetField(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  std::snprintf(field, size, "%s", text);
}

}  // namespace

// Binding -------------------------------------------------------------------

void LoadOleClient() {
  if (!notYetBound) return;
  oleModule = qvn::LoadModule("olecli32.dll");
  if (oleModule)
    for (size_t i = 0; i < kOleNames.size(); ++i) bound[i] = qvn::FindExport(oleModule, kOleNames[i]);
  notYetBound = false;
}

// The wrappers turn an unbound function into OLE_ERROR_GENERIC, so callers see a missing library
// as a failed call; out parameters then stay as the caller set them.
OLESTATUS CallOleClone(OLEOBJECT* object, OLECLIENT* client, LHCLIENTDOC doc, const char* name, OLEOBJECT** out) {
  auto f = Fn<PFN_OleClone>(kClone);
  return f ? f(object, client, doc, name, out) : OLE_ERROR_GENERIC;
}
OLESTATUS CallOleDelete(OLEOBJECT* object) {
  auto f = Fn<PFN_OleDelete>(kDelete);
  return f ? f(object) : OLE_ERROR_GENERIC;
}
OLESTATUS CallOleDraw(OLEOBJECT* object, Handle32 dc, const OLERECT* bounds, const OLERECT* windowBounds,
                      Handle32 formatDc) {
  auto f = Fn<PFN_OleDraw>(kDraw);
  return f ? f(object, dc, bounds, windowBounds, formatDc) : OLE_ERROR_GENERIC;
}
OLESTATUS CallOleLoadFromStream(OLESTREAM* stream, const char* protocol, OLECLIENT* client, LHCLIENTDOC doc,
                                const char* name, OLEOBJECT** out) {
  auto f = Fn<PFN_OleLoadFromStream>(kLoadFromStream);
  return f ? f(stream, protocol, client, doc, name, out) : OLE_ERROR_GENERIC;
}
OLESTATUS CallOleQueryReleaseStatus(OLEOBJECT* object) {
  auto f = Fn<PFN_OleQueryReleaseStatus>(kQueryReleaseStatus);
  return f ? f(object) : OLE_ERROR_GENERIC;
}
OLESTATUS CallOleQueryType(OLEOBJECT* object, int32_t* type) {
  auto f = Fn<PFN_OleQueryType>(kQueryType);
  return f ? f(object, type) : OLE_ERROR_GENERIC;
}
OLESTATUS CallOleRegisterClientDoc(const char* className, const char* docName, int32_t reserved, LHCLIENTDOC* out) {
  auto f = Fn<PFN_OleRegisterClientDoc>(kRegisterClientDoc);
  return f ? f(className, docName, reserved, out) : OLE_ERROR_GENERIC;
}
OLESTATUS CallOleSaveToStream(OLEOBJECT* object, OLESTREAM* stream) {
  auto f = Fn<PFN_OleSaveToStream>(kSaveToStream);
  return f ? f(object, stream) : OLE_ERROR_GENERIC;
}
OLESTATUS CallOleRevokeClientDoc(LHCLIENTDOC doc) {
  auto f = Fn<PFN_OleRevokeClientDoc>(kRevokeClientDoc);
  return f ? f(doc) : OLE_ERROR_GENERIC;
}

// An object's server may never answer: the wait ends after its time, with
// the object still busy, rather than hanging the editor.
int32_t Ole1WaitRelease(OLESTATUS status, OLEOBJECT* object, OLESTATUS* finalStatus) {
  if (status == OLE_WAIT_FOR_RELEASE || status == OLE_BUSY) {
    const int64_t end = NowMs() + kOle1ReleaseWaitMs;
    for (;;) {
      status = CallOleQueryReleaseStatus(object);
      // The status is asked for at least once, even with no time left; any answer but OLE_BUSY
      // ends the wait.
      if (status != OLE_BUSY || NowMs() >= end) break;
      // Handlers run here may ask to delete the very record being waited for, which is why
      // Ole1ItemDraw and Ole1ItemRelease hold a KeepAlive around the wait.
      qvn::ProcessPendingEvents();
      usleep(2000);
    }
  }
  if (finalStatus) *finalStatus = status;
  return status == OLE_OK ? 1 : 0;
}

// Loading and copying share the counter, so their names differ: 0 gives Tessaly#000, 12 gives
// Tessaly#012 and 1000 gives Tessaly#1000.
void Ole1NextObjectName(char name[14]) {
  // Past 99999 the number no longer fits: the name is cut to its field.
  std::snprintf(name, 14, "%s%03u", "Tessaly#", objectNameCounter++);
}

OLEOBJECT* Ole1Object(Handle32 handle) {
  const auto found = ObjectTable().find(handle);
  return found == ObjectTable().end() ? nullptr : found->second;
}

// Streams -------------------------------------------------------------------

uint32_t Ole1StreamGet(OLESTREAM* stream, void* buffer, uint32_t count) {
  auto* s = reinterpret_cast<Ole1EngineStream*>(stream);
  const uint32_t moved = s->get ? s->get(buffer, count) : 0;
  s->pulled.append(static_cast<const char*>(buffer), std::min(moved, count));
  return moved;
}
uint32_t Ole1StreamPut(OLESTREAM* stream, const void* buffer, uint32_t count) {
  auto* s = reinterpret_cast<Ole1EngineStream*>(stream);
  return s->put ? s->put(buffer, count) : 0;
}
namespace {
OLESTREAMVTBL streamTable{Ole1StreamGet, Ole1StreamPut};
}  // namespace

Ole1EngineStream::Ole1EngineStream() : stream{&streamTable} {}

// Items ---------------------------------------------------------------------

Ole1Item* Ole1ItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  if (formatsNotYetRegistered) {
    formatsNotYetRegistered = false;
    formatObjectLink = qvn::RegisterClipboardFormatName("ObjectLink");
    formatNative = qvn::RegisterClipboardFormatName("Native");
    formatOwnerLink = qvn::RegisterClipboardFormatName("OwnerLink");
  }
  return reinterpret_cast<Ole1Item*>(
      ItemCommonCreate(page, ItemTemplates.ole1, sizeof(Ole1Item), kItemOle1, x, y));
}

// Overwrites the handle fields without releasing them, so the record must own nothing yet:
// Ole1ItemRead calls it on bytes just read from a file, Ole1ItemCopyObject after clearing the
// copy's handles.
void Ole1ItemInit(Handle32 window, Ole1Item* item) {
  item->lastResult = 0;
  item->clientDoc = 0;
  item->client = 0;
  item->loaded = 0;
  item->keptStream = 0;
  item->object = 0;
  item->cloneObject = 0;
  std::memset(item->objectName, 0, sizeof item->objectName);
  item->initialised = 1;
  SetField(item->docName, sizeof item->docName, "noname.ole");
  LHCLIENTDOC doc = 0;
  item->lastResult = CallOleRegisterClientDoc("QvnTessaly", item->docName, 0, &doc);
  item->clientDoc = doc;
  if (auto* block = static_cast<ClientBlock*>(EngineAlloc(1, sizeof(ClientBlock)))) {
    block->client.lpvtbl = &clientTable;
    block->window = window;
    item->client = EngineIdOf(block);
  } else {
    EngineShowMessage(qvn::GetFocus(), qvn::Sj("ﾒﾓﾘ が確保できませんでした."), qvn::Sj("警告"), qvn::MB_OK,
                      qvn::MB_ICONEXCLAMATION);
  }
  item->scaleX = item->scaleY = 100;
}

// Needs Ole1ItemInit first, for the client document and structure. Returns 1 with item->object
// set, or 0 with *kept telling whether the bytes went into keptStream; item->loaded is left to the
// caller.
int32_t Ole1ItemLoad(Ole1EngineStream& stream, Ole1Item* item, bool* kept) {
  if (kept) *kept = false;
  stream.pulled.clear();
  SetField(item->protocol, sizeof item->protocol, "StdFileEditing");
  Ole1NextObjectName(item->objectName);
  OLEOBJECT* object = nullptr;
  OLESTATUS status = OLE_OK;
  for (;;) {
    object = nullptr;
    status = CallOleLoadFromStream(&stream.stream, item->protocol, ClientOf(*item), item->clientDoc,
                                   item->objectName, &object);
    item->lastResult = status;
    // Only a protocol error is retried, and only once: the second pass runs with "Static", which
    // ends the loop whatever it returns.
    if (status != OLE_ERROR_PROTOCOL || std::strcmp(item->protocol, "Static") == 0) break;
    SetField(item->protocol, sizeof item->protocol, "Static");
  }
  // Only an object the library loaded and released counts as loaded.
  bool loaded = false;
  if (object && (status == OLE_OK || status == OLE_WAIT_FOR_RELEASE)) {
    CallOleQueryType(object, &item->objectType);
    OLESTATUS final = status;
    loaded = Ole1WaitRelease(status, object, &final) != 0;
    item->lastResult = final;
    if (loaded) item->object = AddObject(object);
    else CallOleDelete(object);
  }
  // The library found where the object ends: its bytes stay with the
  // record and go back into the file unchanged.
  if (!loaded && status != OLE_ERROR_STREAM && !stream.pulled.empty() && kept) {
    // status is still the load call's own answer, so an object that loaded but failed its wait is
    // kept as bytes too. With the library missing nothing was pulled, so nothing is kept.
    item->keptStream = qvn::GlobalFromBytes(stream.pulled.data(), stream.pulled.size());
    *kept = item->keptStream != 0;
  }
  stream.pulled.clear();
  stream.pulled.shrink_to_fit();
  return loaded ? 1 : 0;
}

// A live object is asked to write itself; the kept bytes serve only when there is none. An item
// with neither gives false.
bool Ole1ItemSave(const Ole1Item& item, Ole1EngineStream& stream) {
  if (OLEOBJECT* object = Ole1Object(item.object)) return CallOleSaveToStream(object, &stream.stream) == OLE_OK;
  if (!item.keptStream) return false;
  qvn::GlobalLockGuard lock(item.keptStream);
  if (!lock.data()) return false;
  const uint32_t size = GlobalSize(item.keptStream);
  for (uint32_t at = 0; at < size;) {
    // 70000 bytes go out as 32768, 32768 and 4464; a short write ends the save with false.
    const uint32_t piece = std::min<uint32_t>(size - at, 32768);
    if (Ole1StreamPut(&stream.stream, lock.data() + at, piece) != piece) return false;
    at += piece;
  }
  return true;
}

// True means the caller must leave the record alone: the last KeepAlive deals with the request.
// Asking twice counts once, since deleteAsked is a set.
bool Ole1DeleteLater(Ole1Item* item) {
  if (!held.count(item)) return false;
  deleteAsked.insert(item);
  return true;
}

// The object goes first, then the client structure and the client document it was loaded with.
// Each handle is zeroed once let go, so a second call finds nothing left to release.
void Ole1ItemRelease(Ole1Item* item) {
  KeepAlive keep(item, false);  // a nested delete of the same record waits for this one
  item->loaded = 0;
  if (OLEOBJECT* object = Ole1Object(item->object)) {
    // Taken out of the table before the library is called, so events run during the wait cannot
    // reach the dying object through its handle.
    ObjectTable().erase(item->object);
    item->lastResult = CallOleDelete(object);
    Ole1WaitRelease(item->lastResult, object);
  }
  item->object = 0;
  EngineFree(EngineBlock(item->client));
  item->client = 0;
  if (item->clientDoc) item->lastResult = CallOleRevokeClientDoc(item->clientDoc);
  item->clientDoc = 0;
  if (item->keptStream) GlobalFree(item->keptStream);
  item->keptStream = 0;
}

// The copy gets a client document, a client structure and an object of its
// own (cloned under the next name), or the kept bytes copied: deleting
// either record leaves the other whole.
bool Ole1ItemCopyObject(const Ole1Item* source, Ole1Item* copy) {
  // Cleared before anything can fail: any handles copied over with the record would still belong
  // to source.
  copy->object = copy->cloneObject = copy->keptStream = 0;
  copy->client = 0;
  copy->clientDoc = 0;
  if (!source->initialised && !source->object && !source->keptStream) return true;  // an empty item
  // Takes the window from the source's client structure, or 0 without one. It also sets both
  // scales to 100, so the source's scales must be put back afterwards.
  Ole1ItemInit(ClientOf(*source) ? static_cast<ClientBlock*>(EngineBlock(source->client))->window : 0, copy);
  copy->scaleX = source->scaleX, copy->scaleY = source->scaleY;
  std::memcpy(copy->protocol, source->protocol, sizeof copy->protocol);
  if (source->keptStream) {
    copy->keptStream = GlobalDuplicate(source->keptStream);
    if (!copy->keptStream) return false;
  }
  OLEOBJECT* object = Ole1Object(source->object);
  if (!object) return true;
  Ole1NextObjectName(copy->objectName);
  OLEOBJECT* clone = nullptr;
  copy->lastResult = CallOleClone(object, ClientOf(*copy), copy->clientDoc, copy->objectName, &clone);
  if (!clone) return false;
  if (!Ole1WaitRelease(copy->lastResult, clone, &copy->lastResult)) {
    CallOleDelete(clone);
    return false;
  }
  copy->object = AddObject(clone);
  copy->loaded = 1;
  return true;
}

// Reads the raw record, lets Ole1ItemInit replace its stored handles, then loads the object's data
// that follows in the file. An item whose object failed to load but whose bytes were kept still
// counts as read, with loaded 0: it draws as a placeholder and is saved from those bytes.
Ole1Item* Ole1ItemRead(LayoutContext* context, int fd) {
  Ole1Item* item = Ole1ItemCreate(ContextPage(context), 0, 0);
  if (!item) return nullptr;
  if (ReadHuge(fd, item, sizeof(Ole1Item)) == sizeof(Ole1Item)) {
    Ole1ItemInit(context->window, item);
    Ole1EngineStream stream;
    stream.get = [fd](void* buffer, uint32_t count) { return ReadHuge(fd, buffer, count); };
    stream.put = [fd](const void* buffer, uint32_t count) { return WriteHuge(fd, buffer, count); };
    bool kept = false;
    if (Ole1ItemLoad(stream, item, &kept) || kept) {
      item->loaded = item->object ? 1 : 0;
      return item;
    }
  } else {
    // What was read over the record is no handle of this process.
    item->clientDoc = item->client = item->object = item->cloneObject = item->keptStream = 0;
  }
  ItemDelete(context, &item->header);
  return nullptr;
}

// The library is not told of the new size; Ole1ItemDraw hands it the current bounds at each
// drawing.
Ole1Item* Ole1ItemSetRect(LayoutContext*, Ole1Item* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ItemCommonSetRect(&item->header, x1, y1, x2, y2);
  return item;
}

// Returns nullptr when events during the drawing asked for the record's deletion, so the caller
// must not use its old pointer then.
Ole1Item* Ole1ItemDraw(LayoutContext* context, Ole1Item* item) {
  Point32 pts[5];
  ItemOutline(ContextPage(context), &item->header, pts, 0);
  OLEOBJECT* object = item->loaded ? Ole1Object(item->object) : nullptr;
  if (!object) {
    DrawCrossedPlaceholder(context->dc, pts);
  } else {
    KeepAlive keep(item, true);  // events run while the object is busy
    const Rect32 r = OutlineRect(pts);
    const OLERECT bounds{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    const OLESTATUS status = CallOleDraw(object, context->dc, &bounds, ClipboardRendering() ? &bounds : nullptr, 0);
    // Checked before item is used again. The record lasts until keep is destroyed on return, which
    // carries out the deletion unless an outer holder remains.
    if (keep.gone()) return nullptr;
    item->lastResult = status;
    Ole1WaitRelease(status, object, &item->lastResult);
    if (keep.gone()) return nullptr;
  }
  ItemDrawSelectionMarks(context, &item->header, pts, 1);
  return item;
}

void Ole1ItemInvalidate(LayoutContext* context, Ole1Item* item) {
  ItemCommonInvalidate(context, &item->header, kItemMargin);
}
int32_t Ole1ItemHitHandle(const LayoutPage* page, Ole1Item* item, int32_t x, int32_t y) {
  return ItemCommonHitHandle(page, &item->header, x, y);
}
Ole1Item* Ole1ItemPtIn(const LayoutPage* page, Ole1Item* item, int32_t x, int32_t y) {
  return ItemCommonPtIn(page, &item->header, x, y) ? item : nullptr;
}
