/*
 * Reaches albums through the function table of each album's plug-in: opens and closes them, lists
 * their folders into the tree, fetches thumbnails and pictures as global-memory DIB handles, and
 * turns change notices into new listings. The open handle, option text and capabilities sit in the
 * TLxDll that nodes point to, so an album opened through one node is open for the others that
 * share it. Listing requests go through ListOrWait, which queues those that arrive while a listing
 * runs; FillNode then does the recursive work. Thumbnails come from the cache first, and the
 * plug-in is asked after a miss.
 */
#include "albumaccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "codec.h"
#include "lxreg.h"
#include "messages.h"
#include "qvn/ui/app.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/msgbox.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "thumbcache.h"

namespace lorvex {

using namespace qvn::cam;

namespace {

// The engines of the process; a notification goes to the one that
// registered its album.
std::vector<AlbumAccess*>& Engines() {
  static std::vector<AlbumAccess*> engines;
  return engines;
}

constexpr uint32_t kPictureLength = 614400;   // length given to GetPicData
// 614400 * 3 = 1843200 bytes are allocated, and GetPicture never decodes more than that.
constexpr uint32_t kPictureBufferFactor = 3;  // its buffer is three times that
// A thumbnail data size above this is no thumbnail: refused before allocating.
constexpr uint32_t kMaxThumbDataSize = 32u << 20;
// Folders deeper than a path field can name are not descended into.
constexpr int kMaxListDepth = 64;

std::string PathOf(const PicInfo& rec) { return qvn::FieldText(rec.path, sizeof rec.path); }
std::string PathOf(const TLxNodeInfo& node) { return PathOf(node.rec); }

// The album folder of an option text: the value of "/root:" up to the next
// tab.
std::string AlbumFolder(const TLxDll& album) {
  return OptionValue(album.Option, kRootKey).value_or(std::string());
}

// A contract path as a native path: below the album folder when it starts
// with a backslash, else a full path of its own.
std::string ContractPathToSjis(const TLxDll& album, const std::string& path) {
  // With the root "C:\Photos", "\Trip" becomes "C:\Photos\Trip". An empty path comes back empty,
  // not as the album folder; FolderIdentity makes that substitution itself.
  if (!path.empty() && path.front() == '\\') return AlbumFolder(album) + path;
  return path;
}

// Identifies a folder by device and inode. stat follows links, so a link and its target give the
// same pair although their paths differ. An empty path stands for the album folder; a path that is
// not an existing directory has no identity.
std::optional<std::pair<uint64_t, uint64_t>> FolderIdentity(const TLxNodeInfo& node) {
  if (!node.album) return std::nullopt;
  std::string sjis = ContractPathToSjis(*node.album, PathOf(node));
  if (sjis.empty()) sjis = AlbumFolder(*node.album);
  if (sjis.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(qvn::NativePathFromSjis(sjis).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// Remembers whether the album was open and closes it again at the end when
// it was closed before.
class KeepOpenState {
 public:
  // Must be constructed before the album is opened, or it would take the new handle for an earlier
  // one. It reads node.album at once, so the caller checks Usable first, and the node has to
  // outlive this object.
  KeepOpenState(AlbumAccess& access, TLxNodeInfo& node, uint32_t window)
      : access_(access), node_(node), window_(window), wasOpen_(node.album->handle != 0) {}
  ~KeepOpenState() {
    if (!wasOpen_) access_.CloseAlbum(node_, window_);
  }
  KeepOpenState(const KeepOpenState&) = delete;
  KeepOpenState& operator=(const KeepOpenState&) = delete;

 private:
  AlbumAccess& access_;
  TLxNodeInfo& node_;
  uint32_t window_;
  bool wasOpen_;
};

}  // namespace

// The comparison ignores ASCII case, so "rivcam.dll" matches too.
bool IsCameraPlugin(const TLxDll& album) { return qvn::AsciiUpper(album.DllName) == "RIVCAM.DLL"; }

// The hooks and the observer capture this engine, so they must not outlive it; the destructor
// takes them out again. The observer keeps the raw record pointers held here from outliving their
// nodes.
AlbumAccess::AlbumAccess(AlbumTree& tree, ThumbnailCache& cache, PictureCodec& codec)
    : tree_(tree), cache_(cache), codec_(&codec) {
  tree_.setRecordHooks([this] { cache_.OpenForFirstRecord(); }, [this] { cache_.CloseThumbnailCache(); });
  removalObserver_ = tree_.addRemovalObserver([this](LxNode& node) { Forget(node.info()); });
  Engines().push_back(this);
}

// Leaves the engine list first, so that a notification can no longer be routed here, then removes
// the callbacks that capture this.
AlbumAccess::~AlbumAccess() {
  std::erase(Engines(), this);
  tree_.removeRemovalObserver(removalObserver_);
  tree_.setRecordHooks(nullptr, nullptr);
}

// Runs for a node that leaves the tree. Both lists hold bare pointers to records, which would
// dangle if the entries stayed.
void AlbumAccess::Forget(const TLxNodeInfo* node) {
  if (!node) return;
  std::erase_if(waiting_, [node](const ListRequest& r) { return r.node == node; });
  std::erase(notifyRoots_, node);
}

bool AlbumAccess::Usable(const TLxNodeInfo& node) { return node.album && node.album->bound(); }

// Reuses a handle that is already there. OpenCam also fills CamCaps, so capability bits should be
// tested after this call, as GetThumbnail and GetPicture do.
bool AlbumAccess::OpenAlbumOnDemand(TLxNodeInfo& node, uint32_t window) {
  if (!Usable(node)) return false;
  TLxDll& a = *node.album;
  if (a.handle == 0) a.handle = a.fn().OpenCam(window, a.albumNumber, nullptr, &a.CamCaps);
  return a.handle != 0;
}

// True means that the album is closed now, even if it was not open before. After a refusal the
// handle stays valid for later calls.
bool AlbumAccess::CloseAlbum(TLxNodeInfo& node, uint32_t window) {
  if (!Usable(node)) return false;
  TLxDll& a = *node.album;
  if (a.handle == 0) return true;
  if (a.fn().CloseCam(window, a.handle) != 1) return false;  // the plug-in keeps it: so do we
  a.handle = 0;
  return true;
}

// Here 0 means failure and any other value success, the reverse of the picture entries such as
// GetPicInfo. The album is left open or closed as it was found.
int32_t AlbumAccess::GetAlbumInfo(TLxNodeInfo& node, uint32_t window) {
  if (!Usable(node)) return 0;
  TLxDll& a = *node.album;
  KeepOpenState keep(*this, node, window);
  if (!OpenAlbumOnDemand(node, window)) return 0;
  CamInfo info{};
  info.size = kCamInfoSize;
  info.option[0] = 0;
  int32_t r = a.fn().GetCamInfo(window, a.handle, &info);
  if (r != 0) {
    // The plug-in's texts are cut to their fields whatever it wrote.
    std::string option = qvn::FieldText(info.option, sizeof info.option);
    // An empty option text leaves the stored title and option as they were, while the info record
    // below is still replaced.
    if (!option.empty()) {
      a.Title = qvn::FieldText(info.title, sizeof info.title);
      a.Option = std::move(option);
    }
    a.info = info;
  }
  return r;
}

// The state is read only after GetAlbumInfo has succeeded, which also proves that node.album is
// not null.
bool AlbumAccess::AlbumReady(TLxNodeInfo& node, uint32_t window) {
  return GetAlbumInfo(node, window) != 0 && node.album->info.state != kCamStateMissing;
}

// Runs the plug-in's setup with the album closed and LxEnable at 0, which also keeps the thumbnail
// grid from painting cells meanwhile. The interactive form passes no text; the other form passes
// the stored option and title, and does nothing for the camera plug-in, whose result then stays 0.
int32_t AlbumAccess::SetupAlbum(TLxNodeInfo& node, uint32_t window, bool interactive) {
  if (!Usable(node)) return 0;
  TLxDll& a = *node.album;
  if (host_.setLxEnable) host_.setLxEnable(0);
  bool wasOpen = a.handle != 0;
  CloseAlbum(node, window);
  int32_t result = 0;
  if (interactive) {
    result = a.fn().SetupCam(window, a.albumNumber, nullptr);
    // For the camera plug-in a successful dialog is not enough: the album must also report itself
    // ready.
    if (IsCameraPlugin(a) && !AlbumReady(node, window)) result = 0;
  } else if (!IsCameraPlugin(a)) {
    std::string text = MakeSetupText(a.Option, a.Title);
    text.resize(qvn::FitLength(text, kSetupTextBytes));
    result = a.fn().SetupCam(window, a.albumNumber, text.c_str());
  }
  // Reopened before the info is read, so that GetAlbumInfo finds the album open and leaves it so.
  // Reading it back brings in a title or option that the setup changed.
  if (wasOpen) OpenAlbumOnDemand(node, window);
  if (result != 0) GetAlbumInfo(node, window);
  if (host_.setLxEnable) host_.setLxEnable(1);
  return result;
}

bool AlbumAccess::ListAlbum(TLxNodeInfo& node, uint32_t window, bool listAll) {
  return ListOrWait({&node, window, listAll, ListKind::List});
}

// Unlike ListAlbum, this works with the album handle and the listAbort flag as they stand: it
// neither opens the album first nor clears the flag.
bool AlbumAccess::FillAlbumTree(TLxNodeInfo& node, uint32_t window, bool listAll) {
  return ListOrWait({&node, window, listAll, ListKind::Fill});
}

// False means either a failed listing or one that was put off, so the result alone does not tell
// them apart. Requests can arrive during a listing because FillNode lets the host process events.
// The waiting ones are served before this returns, and the result belongs to the caller's own
// request.
bool AlbumAccess::ListOrWait(const ListRequest& request) {
  if (ListingBusy()) {
    Defer(request);
    return false;
  }
  bool result = RunListing(request);
  ServeWaiting();
  return result;
}

bool AlbumAccess::RunListing(const ListRequest& request) {
  TLxNodeInfo& node = *request.node;
  if (request.kind == ListKind::Fill) {
    ++listingDepth_;
    bool result = FillNode(node, request.window, request.listAll);
    --listingDepth_;
    return result;
  }
  // A List or Notified request starts afresh: the abort flag and the chain of folders being listed
  // are reset before the descent.
  OpenAlbumOnDemand(node, request.window);
  listAbort = false;
  listing_.clear();
  ++listingDepth_;
  bool result = FillNode(node, request.window, request.listAll);
  --listingDepth_;
  // Unlike KeepOpenState, this asks for the album to be closed even if it was open before the
  // listing.
  CloseAlbum(node, request.window);
  // The host is told after the new listing is in the tree, so its handler sees the new children.
  if (request.kind == ListKind::Notified) AlbumChanged(node);
  return result;
}

// Equal requests are kept once: three notices for one root during a long listing lead to a single
// new listing.
void AlbumAccess::Defer(const ListRequest& request) {
  if (std::find(waiting_.begin(), waiting_.end(), request) == waiting_.end()) waiting_.push_back(request);
}

void AlbumAccess::ServeWaiting() {
  // A listing started by the host from within albumChanged comes back here; the flag leaves the
  // queue to the outer loop instead of nesting a second one.
  if (serving_) return;
  serving_ = true;
  // A request made while one is served waits behind the others; a node that
  // goes takes its requests with it (Forget).
  while (!waiting_.empty()) {
    // Copied and taken out of the queue before it runs, since the run can add entries to the queue
    // or, through Forget, erase them.
    ListRequest request = waiting_.front();
    waiting_.erase(waiting_.begin());
    if (tree_.IsLiveRecord(request.node)) RunListing(request);
  }
  serving_ = false;
}

void AlbumAccess::AlbumChanged(TLxNodeInfo& root) {
  if (host_.albumChanged) host_.albumChanged(root);
}

void AlbumAccess::ShowListFailure(TLxNodeInfo& node, uint32_t window, int32_t result) {
  std::string text;
  // Asks the plug-in again instead of relying on the code alone: an album that is ready gets the
  // message with the result code, any other the one with its title.
  if (Usable(node) && AlbumReady(node, window)) {
    text = MsgListFailed(result);
  } else {
    text = MsgAlbumNotReady(node.album ? node.album->Title : std::string());
  }
  LxMessage(host_.appWindow, text, qvn::MB_ICONINFORMATION);
}

// Guards the descent against cycles in two ways. The path text is compared with that of each
// ancestor; then the identity on disk is looked up among the folders now being listed. The second
// test catches a link: "\A\back" pointing to "\A" matches no ancestor's path, but has the device
// and inode of "\A".
bool AlbumAccess::OnAncestorChain(const TLxNodeInfo& folder) const {
  std::string path = PathOf(folder);
  for (LxNode* p = folder.node ? folder.node->parent() : nullptr; p; p = p->parent()) {
    if (p->info() && PathOf(*p->info()) == path) return true;
  }
  if (auto id = FolderIdentity(folder)) {
    return std::find(listing_.begin(), listing_.end(), *id) != listing_.end();
  }
  return false;
}

// Replaces a folder's children with what the plug-in reports now. One GetPicInfo call gets the
// count, a second fills the records, and then the old children go and the new ones are added. With
// listAll it calls itself for subfolders and fetches the thumbnail of each picture, which also
// fills the cache. An abort, a picture node or a node without an album returns true with nothing
// listed.
bool AlbumAccess::FillNode(TLxNodeInfo& node, uint32_t window, bool listAll) {
  if (listAbort) return true;
  progress_->Create();
  if (node.kind == kNodePicture || !node.album) return true;
  LxNode* treeNode = node.node;
  if (!Usable(node) || !treeNode) {
    // A plug-in that did not load or bind: the album is not ready.
    ShowListFailure(node, window, CAM_ERR_FAIL);
    if (treeNode) treeNode->hasChildren = true;
    node.listState = kListed;
    return false;
  }
  TLxDll& a = *node.album;

  // Folders already being listed further up (a link back into one of them)
  // are not listed again.
  std::optional<std::pair<uint64_t, uint64_t>> identity = FolderIdentity(node);
  // Only a recursive listing needs the chain. The guard below takes the entry off on every return,
  // and since calls nest, the last entry is then this folder's own.
  if (listAll && identity) listing_.push_back(*identity);
  struct PopOnExit {
    std::vector<std::pair<uint64_t, uint64_t>>& v;
    bool pushed;
    ~PopOnExit() {
      if (pushed) v.pop_back();
    }
  } pop{listing_, listAll && identity.has_value()};

  std::string folder = PathOf(node);
  if (folder == "PIC_CAM") folder = "\\PIC_CAM";

  int16_t count = 0;
  // Without a record array this call only asks for the count. Zero is success here.
  int32_t r = a.fn().GetPicInfo(window, a.handle, 0, &count, folder.c_str(), nullptr);
  if (r != 0) {
    ShowListFailure(node, window, r);
    treeNode->hasChildren = true;
    node.listState = kListed;
    return false;
  }
  if (count < 0) count = 0;
  node.childCount = count;
  node.listState = kListed;
  if (count == 0) {
    // The folder is empty now: what was listed before is gone too.
    tree_.DeleteChildren(*treeNode);
    treeNode->hasChildren = false;
    return true;
  }

  std::vector<PicInfo> records(static_cast<size_t>(count));
  records[0].size = kPicInfoSize;
  // A separate variable, so that count keeps the size of the array. With count 10, a reported 12
  // is clamped to 10 and a reported -1 to 0.
  int16_t filled = count;
  r = a.fn().GetPicInfo(window, a.handle, 0, &filled, folder.c_str(), records.data());
  // The plug-in's count never makes us read past the array.
  int n = std::clamp<int>(filled, 0, count);
  // Unlike a failure of the first call, this one carries on with no entries: the old children are
  // removed, childCount becomes 0 and the result is true.
  if (r != 0) {
    LxMessage(host_.appWindow, MsgListFailed(r), qvn::MB_ICONINFORMATION);
    treeNode->hasChildren = false;
    n = 0;
  }

  // Names that differ only in case are files of their own here, but one
  // picture to the disk cache's index.
  std::unordered_map<std::string, int> upperNames;
  // With "\a.jpg" and "\A.JPG" in one folder the shared key counts 2, so both records get caseTwin
  // set, and the cache calls are told of it.
  for (int p = 0; p < n; ++p) ++upperNames[IdxNameOf(PathOf(records[static_cast<size_t>(p)]))];

  // Noted before the children are deleted and put back at the end, so that a folder the user had
  // open stays open after a new listing.
  bool wasExpanded = treeNode->expanded;
  tree_.DeleteChildren(*treeNode);
  qvn::EscapePressedSinceLastQuery();  // an earlier press does not count

  // listAbort is tested on every round because it may be set by a nested FillNode; a No given deep
  // in the tree thus ends the loops of all levels above it.
  for (int p = 0; p < n && !listAbort; ++p) {
    if (qvn::EscapePressedSinceLastQuery()) {
      int answer = LxMessage(host_.appWindow, MsgListAborted(), qvn::MB_YESNO | qvn::MB_ICONWARNING);
      // Any answer but No continues the listing. After a No the children added so far stay in the
      // tree.
      if (answer == qvn::IDNO) {
        listAbort = true;
        break;
      }
    }
    const PicInfo& rec = records[static_cast<size_t>(p)];
    auto info = std::make_unique<TLxNodeInfo>();
    info->index = p;
    info->album = &a;
    info->rec = rec;
    info->kind = rec.entryKind == kEntryFolder ? kNodeFolder : kNodePicture;
    info->listState = kNotListed;
    info->caseTwin = upperNames[IdxNameOf(PathOf(rec))] > 1;
    // Taken before the move, since info is empty afterwards. The tree now owns the record, and the
    // record needs its link back to the node.
    TLxNodeInfo* child = info.get();
    LxNode* childNode = tree_.Add(treeNode, qvn::FieldText(rec.name, sizeof rec.name), std::move(info));
    child->node = childNode;

    if (child->kind == kNodeFolder) {
      childNode->image = kImageFolder;
      childNode->selectedImage = kImageFolderOpen;
      // Assumed until the folder itself is listed; FillNode clears it when the count turns out to
      // be 0.
      childNode->hasChildren = true;
      if (listAll) {
        if (p == 0) progress_->SetFolderRange(count);
        progress_->SetFolderPosition(p);
        // Both limits are needed: the depth bound still ends the descent where a folder has no
        // identity on disk and its path text keeps growing.
        if (childNode->depth() <= kMaxListDepth && !OnAncestorChain(*child)) FillNode(*child, window, true);
      }
    } else {
      childNode->image = kImagePicture;
      childNode->selectedImage = kImagePictureSelected;
      if (listAll) {
        uint32_t thumb = 0;  // freed whether or not the step ends normally
        try {
          if (p == 0) progress_->SetPictureRange(count);
          progress_->SetPicturePosition(p);
          progress_->SetCaption(childNode->text);
          // Events handled here can bring in new listing requests or notices; ListOrWait is what
          // keeps them from running in the middle of this one.
          if (host_.processEvents) host_.processEvents();
          thumb = GetThumbnail(*child, window);
          // Saves at positions 0, 100, 200 and so on where a picture stands there, so a long
          // listing does not leave the index unsaved until its end.
          if (p % 100 == 0) cache_.SaveThumbnailIndex(false);
          if (thumb) progress_->ShowThumbnail(thumb);
        } catch (...) {
          // An exception from one picture is dropped here, so the remaining entries are still
          // listed.
          if (host_.processEvents) host_.processEvents();
        }
        if (thumb) ::GlobalFree(thumb);
      }
    }
  }
  // The count of what is really there, so that no view indexes past it.
  node.childCount = static_cast<int16_t>(treeNode->children().size());
  if (wasExpanded) treeNode->expanded = true;
  return true;
}

uint32_t AlbumAccess::CachedThumbnail(const TLxNodeInfo& node) {
  if (node.kind != kNodePicture || !Usable(node)) return 0;
  return cache_.LookupThumbnail(PathOf(node), node.rec.fileSize, IdxDateText(node.rec.editDate), node.caseTwin);
}

// Names one version of one picture in one album. A changed option text, file size or edit date
// gives a different key, so the plug-in is asked again. The node must have an album.
AlbumAccess::NoThumbnail AlbumAccess::NoThumbnailKey(const TLxNodeInfo& node) {
  const TLxDll& a = *node.album;
  return {reinterpret_cast<uintptr_t>(&a), a.DllName + '\t' + a.Option, PathOf(node), node.rec.fileSize,
          IdxDateText(node.rec.editDate)};
}

// Tries the cache, then the memory of pictures known to have no thumbnail, then the plug-in. The
// caller owns the returned handle and frees it, as FillNode does. The album stays open afterwards,
// so a run of calls does not reopen it each time.
uint32_t AlbumAccess::GetThumbnail(TLxNodeInfo& node, uint32_t window) {
  if (uint32_t dib = CachedThumbnail(node)) return dib;
  if (node.kind != kNodePicture || !Usable(node)) return 0;
  TLxDll& a = *node.album;
  NoThumbnail key = NoThumbnailKey(node);
  if (noThumbnail_.contains(key)) return 0;
  const std::string& path = key.path;
  const std::string& date = key.date;
  if (!OpenAlbumOnDemand(node, window)) return 0;

  uint32_t dib = 0;
  bool asked = false;  // the plug-in was asked (not only our own allocation failed)
  // The bit chooses between two contracts: the plug-in either hands over a finished DIB or writes
  // picture bytes that the codec has to decode.
  if (a.CamCaps & CAMCAP_BMPDATA) {
    asked = true;
    dib = a.fn().GetBmpIdx(window, a.handle, path.c_str());
    if (dib && !qvn::ParseHandedOverDib(dib)) {
      ::GlobalFree(dib);  // not a picture: nothing to show or to keep
      dib = 0;
    }
  } else {
    uint32_t n = node.rec.thumbSize;
    // Leaving here does not record the picture as having no thumbnail, because the plug-in was
    // never asked.
    if (n == 0 || n > kMaxThumbDataSize) return 0;
    // With a thumbSize of 5000 the block has 10000 bytes. A returned 3000 decodes 6000 bytes; a
    // returned 6000 would mean 12000 and is capped at 10000. The limit above keeps the doubling
    // within 64 MiB, so it cannot overflow.
    const uint32_t allocated = 2 * n;
    uint32_t block = GlobalAlloc(GHND, allocated);
    if (!block) return 0;
    void* buffer = GlobalLock(block);
    uint32_t returned = n;
    asked = buffer != nullptr;
    int32_t r = buffer ? a.fn().GetPicIdx(window, a.handle, path.c_str(), &returned, buffer) : CAM_ERR_FAIL;
    if (r == 0) {
      // Decode what the plug-in says it wrote, never more than the block.
      uint64_t length = std::min<uint64_t>(2ull * returned, allocated);
      dib = codec_->DecodePicture(buffer, static_cast<size_t>(length));
    }
    if (buffer) GlobalUnlock(block);
    GlobalFree(block);
  }
  if (dib) {
    // Storing does not give the handle away: it is still returned to the caller below.
    cache_.StoreThumbnail(path, node.rec.fileSize, date, node.caseTwin, dib);
  } else if (asked && window != 0) {
    // Remembered only after a real request with a window; a miss with window 0 leaves no mark, so
    // a later call may ask again.
    noThumbnail_.insert(key);
  }
  return dib;
}

// Returns a DIB handle that passes to the caller, or 0. A successful fetch leaves the album open.
// Failures differ: the byte path closes the album, while the BMPDATA path leaves it open.
uint32_t AlbumAccess::GetPicture(TLxNodeInfo& node, uint32_t window) {
  if (node.kind != kNodePicture || !Usable(node)) {
    if (Usable(node)) CloseAlbum(node, window);
    return 0;
  }
  TLxDll& a = *node.album;
  PicDataInfo dataInfo{};
  dataInfo.size = kPicDataInfoSize;
  if (!OpenAlbumOnDemand(node, window)) return 0;
  progress_->Create();
  std::string path = PathOf(node);
  // The camera plug-in is given a rooted path here: "A.JPG" becomes "\PIC_CAM\A.JPG". The record
  // itself keeps its short form.
  if (IsCameraPlugin(a)) path = "\\PIC_CAM\\" + path;

  if (a.CamCaps & CAMCAP_BMPDATA) {
    uint32_t dib = a.fn().GetBmpData(window, a.handle, path.c_str(), &node.rec);
    if (dib && !qvn::ParseHandedOverDib(dib)) {
      ::GlobalFree(dib);
      dib = 0;
    }
    return dib;
  }

  uint32_t length = kPictureLength;
  const uint32_t allocated = kPictureBufferFactor * kPictureLength;
  uint32_t block = GlobalAlloc(GHND, allocated);
  if (!block) {
    CloseAlbum(node, window);  // a failed fetch through the byte entries closes the album
    return 0;
  }
  void* buffer = GlobalLock(block);
  int32_t r = buffer ? a.fn().GetPicData(window, a.handle, path.c_str(), &length, buffer, &dataInfo) : CAM_ERR_FAIL;
  // A dataKind of 0 means encoded bytes for the codec; with any other value the block itself is
  // taken as the picture.
  if (r == 0 && dataInfo.dataKind == 0) {
    // A returned length of 200000 decodes 600000 bytes. The product is formed in 64 bits, so a
    // huge length cannot wrap round before it is capped at the block size.
    uint64_t bytes = std::min<uint64_t>(uint64_t{kPictureBufferFactor} * length, allocated);
    uint32_t dib = codec_->DecodePicture(buffer, static_cast<size_t>(bytes));
    GlobalUnlock(block);
    GlobalFree(block);
    if (!dib) CloseAlbum(node, window);
    return dib;
  }
  // Unlocked before the block may be handed on, since the caller receives the block itself and not
  // a copy.
  if (buffer) GlobalUnlock(block);
  if (r == 0) {
    // The block holds a packed DIB: handed on only when it really is one.
    if (qvn::ParseHandedOverDib(block)) return block;
    GlobalFree(block);
    CloseAlbum(node, window);
    return 0;
  }
  LxMessage(host_.appWindow, MsgPictureFailed(r), qvn::MB_ICONINFORMATION);
  GlobalFree(block);
  CloseAlbum(node, window);
  return 0;
}

// Returns the plug-in's code and touches neither the tree nor the cache; dropping the thumbnail is
// a separate call, DropThumbnail.
int32_t AlbumAccess::DeletePicture(TLxNodeInfo& node, uint32_t window) {
  if (!Usable(node)) return CAM_ERR_FAIL;
  KeepOpenState keep(*this, node, window);
  OpenAlbumOnDemand(node, window);
  TLxDll& a = *node.album;
  return a.fn().DeletePicData(window, a.handle, PathOf(node).c_str());
}

int32_t AlbumAccess::AddBitmapToAlbum(TLxNodeInfo& node, uint32_t window, char* name, uint32_t dib) {
  if (!Usable(node)) return CAM_ERR_FAIL;
  KeepOpenState keep(*this, node, window);
  OpenAlbumOnDemand(node, window);
  TLxDll& a = *node.album;
  return a.fn().AddBmpData(window, a.handle, name, dib, nullptr);
}

// Uses the same path, size, date and twin flag as GetThumbnail does when storing, so it addresses
// the same cache entry.
void AlbumAccess::DropThumbnail(const TLxNodeInfo& node) {
  if (node.kind != kNodePicture) return;
  cache_.DropThumbnail(PathOf(node), node.rec.fileSize, IdxDateText(node.rec.editDate), node.caseTwin);
}

std::string AlbumAccess::GetPictureFilePath(const TLxNodeInfo& node) const {
  if (!node.album) return {};
  std::string sjis = ContractPathToSjis(*node.album, PathOf(node));
  if (sjis.empty()) return {};
  // The file's own path, as any program can open it.
  std::string native = qvn::NativePathFromSjis(sjis);
  if (!qvn::FileExists(native)) return {};
  // Empty also when the native path cannot be written in Shift-JIS, so callers have one value to
  // test for every failure.
  return qvn::SjisFromNativePath(native).value_or(std::string());
}

LxNode* AlbumAccess::AddAlbumNode(TLxReg& config, std::string_view dllName, std::string_view title,
                                  bool temporary, std::string_view option, uint32_t window) {
  size_t before = static_cast<size_t>(config.albumCount);
  TLxDll* album = config.FindOrAddDll(dllName, option, title);
  if (!album) return nullptr;
  // A grown count shows that the entry is new. An album that was already in the configuration
  // keeps its temporary flag, while its option and title are overwritten in either case.
  if (static_cast<size_t>(config.albumCount) != before) album->temporary = temporary ? 1 : 0;
  album->Option.assign(option);
  album->Title.assign(title);

  auto info = std::make_unique<TLxNodeInfo>();
  info->rec.size = kPicInfoSize;
  info->rec.kind = kPicInfoKind;
  info->rec.thumbSize = 0;
  info->rec.entryKind = kEntryFolder;
  qvn::CopyToField(info->rec.name, sizeof info->rec.name, title);
  info->kind = kNodeFolder;
  info->album = album;
  info->listState = kNeverListed;
  TLxNodeInfo* record = info.get();
  LxNode* node = tree_.Add(nullptr, std::string(title), std::move(info));
  record->node = node;
  node->image = kImageAlbum;
  node->selectedImage = kImageAlbumSelected;
  album->root = record;

  // Comes before the registration and the caption: the setup can open the album, which fills the
  // CamCaps that RegisterNotify tests, and can replace the Title that the node then shows.
  SetupAlbum(*record, window, false);
  RegisterNotify(*record);
  node->text = album->Title;
  node->hasChildren = true;
  return node;
}

int32_t AlbumAccess::RegisterNotify(TLxNodeInfo& root) {
  if (!Usable(root) || !(root.album->CamCaps & CAMCAP_NOTIFY)) return -1;
  if (!root.album->HasOwnEntry("SetNotifyProc") || !tree_.IsLiveRecord(&root)) return -1;
  // Entered before the plug-in learns of the callback, so a notice sent during the call already
  // finds its engine. Registering twice leaves one entry.
  if (std::find(notifyRoots_.begin(), notifyRoots_.end(), &root) == notifyRoots_.end()) notifyRoots_.push_back(&root);
  return root.album->fn().SetNotifyProc(root.album->handle, &AlbumAccess::AlbumNotifyProc, &root);
}

// Called by the plug-in, with no engine at hand, so it searches the engines for the one that knows
// the root. Until then the pointer is only compared, not followed. Codes other than a change
// return 1; a change for an unknown or dead root is ignored and returns 0.
int32_t AlbumAccess::AlbumNotifyProc(int32_t code, int32_t /*param*/, void* user) {
  if (code != CAMNOTIFY_CHANGED) return 1;
  // The user value is the root record given at registration; the plug-in may
  // keep it after that node is gone, so it is used only while it lives, and
  // only by the engine that registered it.
  auto* root = static_cast<TLxNodeInfo*>(user);
  for (AlbumAccess* engine : Engines()) {
    const auto& roots = engine->notifyRoots_;
    if (std::find(roots.begin(), roots.end(), root) == roots.end() || !engine->tree_.IsLiveRecord(root)) continue;
    // Lists the root's own level only, with no window. If a listing is under way the request waits
    // its turn, and the host is told once it has run.
    engine->ListOrWait({root, 0, false, ListKind::Notified});
    break;
  }
  return 0;
}

}  // namespace lorvex
