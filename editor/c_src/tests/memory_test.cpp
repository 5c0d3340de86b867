/*
 * Exercises the engine's block allocator, which gives a block both a pointer and an id, and the
 * item lists built on top of it. Ids resolve through a growing table and go stale when their block
 * is freed. The blocks are shared state outside the fixture, so teardown frees them, and the tests
 * that count live blocks rely on starting from none. Message boxes are caught by a hook and
 * recorded, which lets a test check both that a failure reports itself and that ordinary use stays
 * silent.
 */
#include "engine_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "item_list.h"
#include "qvn/ui/msgbox.h"

namespace {

class MemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The hook captures this, so TearDown must put the previous one back before the fixture is
    // gone. Answering IDOK at once keeps a box from waiting for a user.
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    EngineFreeAll();
    qvn::SetMessageBoxHook(previous_);
  }
  std::vector<qvn::MessageBoxRequest> boxes_;
  qvn::MessageBoxHook previous_;
};

TEST_F(MemoryTest, BlocksAreZeroFilledAndResolveByTheirIds) {
  auto* a = static_cast<unsigned char*>(EngineAlloc(10, 7));
  ASSERT_NE(a, nullptr);
  // 10 elements of 7 bytes make one block of 70.
  for (int i = 0; i < 70; ++i) EXPECT_EQ(a[i], 0);
  EXPECT_EQ(EngineBlockSize(a), 70u);
  EngineId id = EngineIdOf(a);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(EngineBlock(id), a);
  EXPECT_EQ(EngineGet<LayoutPage>(id), nullptr);  // too small for a page
  EXPECT_EQ(EngineIdOf(nullptr), 0u);
  EXPECT_EQ(EngineBlock(0), nullptr);
}

TEST_F(MemoryTest, FreeIgnoresNullAndForeignPointersAndStaleIdsResolveToNothing) {
  void* a = EngineAlloc(1, 16);
  EngineId id = EngineIdOf(a);
  int local = 0;
  const size_t live = EngineLiveCount();
  EngineFree(nullptr);
  EngineFree(&local);
  EngineFree(static_cast<char*>(a) + 1);  // inside a block is not a block
  EXPECT_EQ(EngineLiveCount(), live);
  EXPECT_EQ(EngineBlock(id), a);

  EngineFree(a);
  EXPECT_EQ(EngineBlock(id), nullptr);
  EngineFree(a);  // twice: ignored
  // However often slots are reused, the old id never names a newer block.
  for (int i = 0; i < 5000; ++i) {
    // The block is freed again in the same round, which invites the allocator to reuse the slot
    // that the stale id once named.
    void* b = EngineAlloc(1, 16);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(EngineIdOf(b), id);
    EXPECT_EQ(EngineBlock(id), nullptr);
    EngineFree(b);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MemoryTest, TheTableGrowsPastEightThousandBlocks) {
  std::vector<void*> blocks;
  std::set<EngineId> ids;
  for (int i = 0; i < 20000; ++i) {
    void* p = EngineAlloc(1, 8);
    ASSERT_NE(p, nullptr);
    blocks.push_back(p);
    ids.insert(EngineIdOf(p));
  }
  EXPECT_EQ(ids.size(), blocks.size());
  EXPECT_EQ(ids.count(0), 0u);
  // Blocks handed out before the table grew must still resolve, so growth may not move them or
  // change their ids.
  for (void* p : blocks) EXPECT_EQ(EngineBlock(EngineIdOf(p)), p);
  for (size_t i = 0; i < blocks.size(); i += 2) EngineFree(blocks[i]);
  EXPECT_EQ(EngineLiveCount(), blocks.size() / 2);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MemoryTest, FreeAllMakesEveryIdStaleAndAllocationWorksAgain) {
  void* a = EngineAlloc(1, 4);
  EngineId id = EngineIdOf(a);
  EngineFreeAll();
  EXPECT_EQ(EngineLiveCount(), 0u);
  EXPECT_EQ(EngineBlock(id), nullptr);
  void* b = EngineAlloc(2, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(EngineIdOf(b), id);
  EXPECT_EQ(EngineBlock(id), nullptr);
}

TEST_F(MemoryTest, AnImpossibleRequestFailsWithTheMemoryMessage) {
  // The product is 2 to the 32nd, which wraps to 0 in 32-bit arithmetic and would then pass as a
  // tiny request.
  EXPECT_EQ(EngineAlloc(0x10000, 0x10000), nullptr);  // 4 GiB: over the limit
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "警告");
  EXPECT_EQ(boxes_[0].text, "ﾒﾓﾘ が足りなくなりました。ｱﾌﾟﾘｹｰｼｮﾝ を終了して下さい。");
  EXPECT_EQ(boxes_[0].style & qvn::MB_ICONMASK, qvn::MB_ICONEXCLAMATION);
  EXPECT_TRUE(boxes_[0].style & qvn::MB_SETFOREGROUND);
  EXPECT_TRUE(boxes_[0].beep);
}

TEST_F(MemoryTest, StrDupCopiesIntoAnEngineBlock) {
  EXPECT_EQ(EngineStrDup(nullptr), nullptr);
  char* s = EngineStrDup("abc");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "abc");
  EXPECT_NE(EngineIdOf(s), 0u);
}

TEST_F(MemoryTest, ListsAppendReverseAndWalk) {
  auto* a = EngineNew<ShapeItem>();
  auto* b = EngineNew<ShapeItem>();
  auto* c = EngineNew<ShapeItem>();
  ItemHeader* items[] = {&a->header, &b->header, &c->header};
  EXPECT_EQ(ListLast(nullptr), nullptr);
  ItemNode* list = nullptr;
  for (ItemHeader* it : items) list = ListAppend(list, it);
  auto order = [](ItemNode* l) {
    std::vector<ItemHeader*> v;
    for (; l; l = ListNext(l)) v.push_back(ListItem(l));
    return v;
  };
  EXPECT_EQ(order(list), (std::vector<ItemHeader*>{items[0], items[1], items[2]}));
  EXPECT_EQ(ListItem(ListLast(list)), items[2]);
  list = ListReverse(list);
  EXPECT_EQ(order(list), (std::vector<ItemHeader*>{items[2], items[1], items[0]}));
  // The item is already in the list; it gets a second node, making four.
  ItemNode* front = ListPushFront(items[1], list);
  EXPECT_EQ(order(front).size(), 4u);
  EXPECT_EQ(ListFromId(ListToId(front)), front);
}

}  // namespace
