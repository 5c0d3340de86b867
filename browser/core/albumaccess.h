// Album access: the browser's side of the picture-source contract. Opens and
// closes album handles around each operation, reads album information, runs
// the album settings, lists albums and folders into the album tree, fetches
// thumbnails (through the thumbnail cache) and whole pictures, deletes and
// adds pictures, and answers the plug-ins' change notification.
//
// Open state after each operation:
//   GetAlbumInfo, DeletePicture, AddBitmapToAlbum   as before the call
//   ListAlbum                                        closed
//   GetThumbnail, GetPicture                         left open
//   GetPicture failing without the DIB capability,
//   or for a node that is not a picture              closed
//   SetupAlbum                                       closed around SetupCam,
//                                                    reopened when it was open
// An album whose plug-in did not load or lacks a required entry counts as not
// ready: no operation calls into it.
//
// Listings never nest. List-all lets pending messages run between pictures,
// and a listing started from one of them would free the nodes the running
// listing walks; so a listing asked for while another runs (by the user, an
// automation client or a plug-in's notification alike) waits, and the
// waiting ones are served in order, each node once, when the running listing
// ends. A waiting listing of a node that goes meanwhile is dropped.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "albumtree.h"

namespace lorvex {

class PictureCodec;
class ThumbnailCache;
class TLxReg;

// The hidden progress window of the list-all command.
class ListProgress {
 public:
  virtual ~ListProgress() = default;
  virtual void Create() {}
  virtual void SetFolderRange(int max) { (void)max; }
  virtual void SetFolderPosition(int pos) { (void)pos; }
  virtual void SetPictureRange(int max) { (void)max; }
  virtual void SetPicturePosition(int pos) { (void)pos; }
  virtual void SetCaption(std::string_view sjis) { (void)sjis; }
  // The thumbnail just fetched (it stays the caller's).
  virtual void ShowThumbnail(uint32_t dib) { (void)dib; }
};

// What the engine needs of the main window.
struct AlbumHost {
  uint32_t appWindow = 0;                       // owner of the engine's boxes
  std::function<void(int32_t)> setLxEnable;     // the window's ready flag
  std::function<void(TLxNodeInfo&)> albumChanged;  // a notified album was listed again
  std::function<void()> processEvents;          // pending messages during list-all
};

// Paths of the camera plug-in outside this repository start with this folder.
bool IsCameraPlugin(const TLxDll& album);

class AlbumAccess {
 public:
  // The tree's record hooks are set to open and close the cache.
  AlbumAccess(AlbumTree& tree, ThumbnailCache& cache, PictureCodec& codec);
  ~AlbumAccess();
  AlbumAccess(const AlbumAccess&) = delete;
  AlbumAccess& operator=(const AlbumAccess&) = delete;

  AlbumHost& host() { return host_; }
  void setProgress(ListProgress* progress) { progress_ = progress ? progress : &noProgress_; }
  void setCodec(PictureCodec& codec) { codec_ = &codec; }
  AlbumTree& tree() { return tree_; }

  bool OpenAlbumOnDemand(TLxNodeInfo& node, uint32_t window);
  bool CloseAlbum(TLxNodeInfo& node, uint32_t window);
  int32_t GetAlbumInfo(TLxNodeInfo& node, uint32_t window);
  // True when GetAlbumInfo succeeds and the album's folder is there.
  bool AlbumReady(TLxNodeInfo& node, uint32_t window);
  int32_t SetupAlbum(TLxNodeInfo& node, uint32_t window, bool interactive);
  // False without listing when another listing runs: this one then waits
  // for it to end (see above).
  bool ListAlbum(TLxNodeInfo& node, uint32_t window, bool listAll);
  bool FillAlbumTree(TLxNodeInfo& node, uint32_t window, bool listAll);
  // True while a listing runs or waiting ones are being served.
  bool ListingBusy() const { return listingDepth_ > 0 || serving_; }
  // A picture that got no thumbnail from its plug-in when asked with a
  // window is not asked for again in this run while its album, path, file
  // size and edit date stay the same (its loader has said why once; a file
  // the plug-in cannot read may also take long to fail). Without a window a
  // plug-in may not ask its questions, so such a failure is not kept.
  uint32_t GetThumbnail(TLxNodeInfo& node, uint32_t window);
  // A picture's thumbnail from the memory and disk caches only (the plug-in
  // is not asked), or 0.
  uint32_t CachedThumbnail(const TLxNodeInfo& node);
  uint32_t GetPicture(TLxNodeInfo& node, uint32_t window);
  int32_t DeletePicture(TLxNodeInfo& node, uint32_t window);
  // name: a buffer of qvn::cam::kAddBmpNameBytes bytes (in and out).
  int32_t AddBitmapToAlbum(TLxNodeInfo& node, uint32_t window, char* name, uint32_t dib);
  // Forgets the cached thumbnail of a picture whose file was replaced.
  void DropThumbnail(const TLxNodeInfo& node);
  // The picture's file (CP932) when it exists, else "".
  std::string GetPictureFilePath(const TLxNodeInfo& node) const;

  // Makes an album's root node (configuration entry found or added, settings
  // applied, notification registered); null when all album slots are taken.
  LxNode* AddAlbumNode(TLxReg& config, std::string_view dllName, std::string_view title, bool temporary,
                       std::string_view option, uint32_t window);
  // Registers the notification procedure for an album root of this engine's
  // tree under CAMCAP_NOTIFY; the result of SetNotifyProc, or -1 when not
  // registered. Its notifications come to this engine.
  int32_t RegisterNotify(TLxNodeInfo& root);

  bool listAbort = false;

  // The procedure handed to plug-ins.
  static int32_t AlbumNotifyProc(int32_t code, int32_t param, void* user);

 private:
  enum class ListKind { List, Fill, Notified };
  struct ListRequest {
    TLxNodeInfo* node;
    uint32_t window;
    bool listAll;
    ListKind kind;
    bool operator==(const ListRequest&) const = default;
  };

  static bool Usable(const TLxNodeInfo& node);
  void ShowListFailure(TLxNodeInfo& node, uint32_t window, int32_t result);
  bool OnAncestorChain(const TLxNodeInfo& folder) const;
  // Lists now, or lets the request wait while another listing runs.
  bool ListOrWait(const ListRequest& request);
  bool RunListing(const ListRequest& request);
  bool FillNode(TLxNodeInfo& node, uint32_t window, bool listAll);
  void Defer(const ListRequest& request);
  void ServeWaiting();
  void Forget(const TLxNodeInfo* node);
  void AlbumChanged(TLxNodeInfo& root);

  AlbumTree& tree_;
  ThumbnailCache& cache_;
  PictureCodec* codec_;
  AlbumHost host_;
  ListProgress noProgress_;
  ListProgress* progress_ = &noProgress_;
  // Folders being listed by list-all, outermost first (device, inode).
  std::vector<std::pair<uint64_t, uint64_t>> listing_;
  int listingDepth_ = 0;   // folders being filled
  bool serving_ = false;   // waiting listings being served
  std::vector<ListRequest> waiting_;
  std::vector<const TLxNodeInfo*> notifyRoots_;  // roots registered for notifications
  // Pictures without a thumbnail in this run (see GetThumbnail).
  struct NoThumbnail {
    uintptr_t album;     // the entry's address
    std::string source;  // the album's plug-in and option text: a slot used again is another album
    std::string path;
    uint32_t fileSize;
    std::string date;
    auto operator<=>(const NoThumbnail&) const = default;
  };
  static NoThumbnail NoThumbnailKey(const TLxNodeInfo& node);
  std::set<NoThumbnail> noThumbnail_;
  int removalObserver_ = 0;
};

}  // namespace lorvex
