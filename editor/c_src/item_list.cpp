/*
 * Builds and relinks singly linked lists whose links and items are engine ids, turned into
 * pointers by EngineGet at each step. A list is passed by its first node, so calls that may change
 * the head return the new one and callers must store it. ListFreeNode gives back only the node,
 * not the item it refers to.
 */
#include "item_list.h"

#include "engine_memory.h"

ItemNode* ListPushFront(ItemHeader* item, ItemNode* next) {
  auto* node = EngineNew<ItemNode>();
  if (!node) return nullptr;
  node->item = EngineIdOf(item);
  node->next = EngineIdOf(next);
  return node;
}

ItemNode* ListAppend(ItemNode* list, ItemHeader* item) {
  ItemNode* node = ListPushFront(item, nullptr);
  if (!node) return list;
  if (!list) return node;
  ListLast(list)->next = EngineIdOf(node);
  return list;
}

ItemNode* ListLast(ItemNode* list) {
  if (!list) return nullptr;
  while (ItemNode* next = ListNext(list)) list = next;
  return list;
}

ItemNode* ListReverse(ItemNode* list) {
  ItemNode* reversed = nullptr;
  while (list) {
    ItemNode* next = ListNext(list);
    list->next = EngineIdOf(reversed);
    reversed = list;
    list = next;
  }
  return reversed;
}

void ListFreeNode(ItemNode* node) { EngineFree(node); }

ItemNode* ListNext(const ItemNode* node) { return node ? EngineGet<ItemNode>(node->next) : nullptr; }

ItemHeader* ListItem(const ItemNode* node) {
  return node ? EngineGet<ItemHeader>(node->item) : nullptr;
}

ItemNode* ListFromId(EngineId id) { return EngineGet<ItemNode>(id); }
EngineId ListToId(ItemNode* list) { return EngineIdOf(list); }

// An item that is not selected, or whose id is stale, goes to others. Selected A, plain B,
// selected C gives A, C and B.
void ListSplitSelected(ItemNode* list, ItemNode*& selected, ItemNode*& others) {
  ItemNode* heads[2] = {nullptr, nullptr};
  ItemNode* tails[2] = {nullptr, nullptr};
  for (ItemNode* n = list; n;) {
    ItemNode* next = ListNext(n);
    const ItemHeader* item = ListItem(n);
    const int k = item && item->selected ? 0 : 1;
    // Cleared once next has been taken, so whichever node comes last ends its list.
    n->next = 0;
    if (tails[k]) {
      tails[k]->next = EngineIdOf(n);
    } else {
      heads[k] = n;
    }
    tails[k] = n;
    n = next;
  }
  selected = heads[0];
  others = heads[1];
}

ItemNode* ListJoin(ItemNode* a, ItemNode* b) {
  if (!a) return b;
  ListLast(a)->next = EngineIdOf(b);
  return a;
}
