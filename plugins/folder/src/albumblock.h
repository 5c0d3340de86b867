// The album handle of a picture-source plug-in: a moveable global block of
// the plug-in's own block record. Shared by the folder and TWAIN plug-ins.
#pragma once

#include <cstdint>
#include <utility>

#include "qvn/memory/globalmem.h"

namespace plugin {

// An album handle locked for the life of the scope; empty when the handle is
// not a live block of the album block's size.
template <class Block>
class BlockLock {
 public:
  explicit BlockLock(uint32_t handle) : lock_(handle) {
    if (lock_ && lock_.size() == sizeof(Block)) block_ = reinterpret_cast<Block*>(lock_.data());
  }
  explicit operator bool() const { return block_ != nullptr; }
  Block& operator*() const { return *block_; }
  Block* operator->() const { return block_; }

 private:
  qvn::GlobalLockGuard lock_;
  Block* block_ = nullptr;
};

// A new zero-filled album block, freed on every way out unless released to
// the host.
template <class Block>
struct OwnedBlock {
  uint32_t handle;
  OwnedBlock() : handle(GlobalAlloc(GHND, sizeof(Block))) {}
  ~OwnedBlock() {
    if (handle) GlobalFree(handle);
  }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  uint32_t release() { return std::exchange(handle, 0u); }
};

// The settings form's working block for one settings call, cleared on every
// way out so that a failed call never blocks the next.
template <class Form, class Block>
class WorkingBlockScope {
 public:
  WorkingBlockScope(Form& form, Block& block) : form_(form) { form_.setWorkingBlock(&block); }
  ~WorkingBlockScope() { form_.setWorkingBlock(nullptr); }
  WorkingBlockScope(const WorkingBlockScope&) = delete;
  WorkingBlockScope& operator=(const WorkingBlockScope&) = delete;

 private:
  Form& form_;
};

}  // namespace plugin
