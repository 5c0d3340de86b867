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
