/*
 * Grows and takes apart the tree while keeping a set of the records that are alive. Add enters a
 * record in the set, and DeleteChildren, Delete and Clear all send nodes through Unlink, which
 * drops the references to a node before its record is freed. The first record in and the last one
 * out run the hooks, so these must be set before nodes are added.
 */
#include "albumtree.h"

#include <algorithm>

#include "lxdll.h"

namespace lorvex {

int LxNode::depth() const {
  int d = 0;
  for (const LxNode* p = parent_; p; p = p->parent_) ++d;
  return d;
}

AlbumTree::~AlbumTree() { Clear(); }

void AlbumTree::setRecordHooks(std::function<void()> firstCreated, std::function<void()> lastFreed) {
  firstCreated_ = std::move(firstCreated);
  lastFreed_ = std::move(lastFreed);
}

int AlbumTree::addRemovalObserver(RemovalObserver observer) {
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void AlbumTree::removeRemovalObserver(int id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

LxNode* AlbumTree::Add(LxNode* parent, std::string text, std::unique_ptr<TLxNodeInfo> info) {
  auto node = std::make_unique<LxNode>();
  node->text = std::move(text);
  node->parent_ = parent;
  if (info) {
    bool first = records_.empty();
    records_.insert(info.get());
    node->info_ = std::move(info);
    // The record already counts here, but the node is not in its parent's list yet.
    if (first && firstCreated_) firstCreated_();
  }
  auto& list = parent ? parent->children_ : top_;
  list.push_back(std::move(node));
  return list.back().get();
}

void AlbumTree::Unlink(LxNode& node) {
  // Children go first, and the observers run while the node still has its record and parent.
  for (auto& child : node.children_) Unlink(*child);
  for (auto& [id, observer] : observers_) observer(node);
  if (selected_ == &node) selected_ = nullptr;
  if (TLxNodeInfo* info = node.info_.get()) {
    if (currentItem_ == info) currentItem_ = nullptr;
    // The album may meanwhile have another root; only a link to this very record is cleared.
    if (info->album && info->album->root == info) info->album->root = nullptr;
    records_.erase(info);
    node.info_.reset();
    if (records_.empty() && lastFreed_) lastFreed_();
  }
}

void AlbumTree::DeleteChildren(LxNode& node) {
  for (auto& child : node.children_) Unlink(*child);
  node.children_.clear();
}

void AlbumTree::Delete(LxNode& node) {
  Unlink(node);
  auto& list = node.parent_ ? node.parent_->children_ : top_;
  std::erase_if(list, [&node](const std::unique_ptr<LxNode>& n) { return n.get() == &node; });
}

void AlbumTree::Clear() {
  selected_ = nullptr;
  for (auto& node : top_) Unlink(*node);
  top_.clear();
  currentItem_ = nullptr;
}

}  // namespace lorvex
