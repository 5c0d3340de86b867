// The album tree: albums, their folders and pictures as nodes, each carrying
// its node record. The main window's tree view presents it; views that keep
// references to node records (the list, the current item) learn of every
// node before it goes, so nothing is left pointing at a freed record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "qvn/picsource.h"

namespace lorvex {

class TLxDll;
class LxNode;

// List states of a node record.
constexpr int32_t kNeverListed = -1;  // album root not listed yet
constexpr int32_t kNotListed = 0;
constexpr int32_t kListed = 1;

// Kinds of a node record.
constexpr uint8_t kNodePicture = 0;
constexpr uint8_t kNodeFolder = 1;  // album or folder

// Tree images.
constexpr int kImageFolder = 0, kImageFolderOpen = 1, kImagePicture = 2, kImagePictureSelected = 3,
              kImageAlbum = 4, kImageAlbumSelected = 5;

struct TLxNodeInfo {
  uint8_t kind = kNodeFolder;
  int32_t listState = kNotListed;
  int32_t index = 0;          // position in the parent's listing
  TLxDll* album = nullptr;
  LxNode* node = nullptr;     // the node carrying this record
  qvn::cam::PicInfo rec{};    // as the plug-in returned it
  int16_t childCount = 0;     // entries of the last listing
  // Another entry of the same listing has a name that upper-cases alike:
  // the thumbnail is kept in memory only (see ThumbnailCache).
  bool caseTwin = false;
};

class LxNode {
 public:
  std::string text;  // CP932
  int image = 0;
  int selectedImage = 0;
  bool hasChildren = false;
  bool expanded = false;

  LxNode* parent() const { return parent_; }
  TLxNodeInfo* info() const { return info_.get(); }
  const std::vector<std::unique_ptr<LxNode>>& children() const { return children_; }
  LxNode* child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  // Depth below the top level (0 for an album root).
  int depth() const;

 private:
  friend class AlbumTree;
  LxNode* parent_ = nullptr;
  std::unique_ptr<TLxNodeInfo> info_;
  std::vector<std::unique_ptr<LxNode>> children_;
};

class AlbumTree {
 public:
  AlbumTree() = default;
  ~AlbumTree();
  AlbumTree(const AlbumTree&) = delete;
  AlbumTree& operator=(const AlbumTree&) = delete;

  // Called when the first node record comes into being and when the last one
  // is freed (the thumbnail cache opens and closes with them).
  void setRecordHooks(std::function<void()> firstCreated, std::function<void()> lastFreed);
  // Called for every node (children first) just before it is removed.
  using RemovalObserver = std::function<void(LxNode&)>;
  int addRemovalObserver(RemovalObserver observer);
  void removeRemovalObserver(int id);

  // Adds a node with its record (null for none) under parent (null: top
  // level); the record's node and the album's root link are not touched.
  LxNode* Add(LxNode* parent, std::string text, std::unique_ptr<TLxNodeInfo> info);
  void DeleteChildren(LxNode& node);
  void Delete(LxNode& node);
  void Clear();

  const std::vector<std::unique_ptr<LxNode>>& topLevel() const { return top_; }
  LxNode* selected() const { return selected_; }
  void Select(LxNode* node) { selected_ = node; }
  // The current entry of the commands (a node record shown or clicked).
  TLxNodeInfo* currentItem() const { return currentItem_; }
  void setCurrentItem(TLxNodeInfo* info) { currentItem_ = info; }

  size_t recordCount() const { return records_.size(); }
  // True while the record belongs to a node of this tree.
  bool IsLiveRecord(const void* info) const { return records_.count(static_cast<const TLxNodeInfo*>(info)) != 0; }

 private:
  void Unlink(LxNode& node);  // children first; frees records

  std::vector<std::unique_ptr<LxNode>> top_;
  LxNode* selected_ = nullptr;
  TLxNodeInfo* currentItem_ = nullptr;
  std::unordered_set<const TLxNodeInfo*> records_;
  std::function<void()> firstCreated_;
  std::function<void()> lastFreed_;
  std::vector<std::pair<int, RemovalObserver>> observers_;
  int nextObserver_ = 1;
};

}  // namespace lorvex
