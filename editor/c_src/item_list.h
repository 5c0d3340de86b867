// Singly linked item lists over ItemNode blocks. A list is its first node
// (nullptr when empty); lists run back to front: the first node is drawn
// first, the last node on top.
#pragma once

#include "engine_records.h"

// A new node {item, next}, or nullptr when no block could be had.
ItemNode* ListPushFront(ItemHeader* item, ItemNode* next);
// The list with a new node for item at its end (a new one-node list for an
// empty list); the list unchanged when no block could be had.
ItemNode* ListAppend(ItemNode* list, ItemHeader* item);
ItemNode* ListLast(ItemNode* list);
// The same nodes in reverse order; returns the new head.
ItemNode* ListReverse(ItemNode* list);
void ListFreeNode(ItemNode* node);
// Relinks the list's nodes into those holding selected items and the
// others, both keeping their order.
void ListSplitSelected(ItemNode* list, ItemNode*& selected, ItemNode*& others);
// The nodes of a followed by those of b.
ItemNode* ListJoin(ItemNode* a, ItemNode* b);

// Walking: the node after node, and the item a node holds (nullptr for a
// stale id).
ItemNode* ListNext(const ItemNode* node);
ItemHeader* ListItem(const ItemNode* node);
// A list field of a record (page items, group members) as a node pointer.
ItemNode* ListFromId(EngineId id);
EngineId ListToId(ItemNode* list);
