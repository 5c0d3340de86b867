// What every item record answers whatever its kind.
#pragma once

#include "engine_records.h"

// The kind, or 0 for a null item.
int32_t ItemKindOf(const ItemHeader* item);
// 1 for a picture with its background flag or a metafile with its
// background flag, else 0.
int32_t ItemIsBackground(const ItemHeader* item);
// The record size of a kind in memory (0 for an unknown kind).
uint32_t ItemRecordSize(int32_t kind);

// Deepest nesting of groups the engine builds and its readers accept: a
// group holding no group has depth 1. Grouping stops there, so anything the
// editor builds is saved and read back; a deeper archive is refused (it
// must not run a reader, or later the painter, out of stack).
constexpr int32_t kMaxGroupDepth = 32;
// The item's nesting depth: 0 for an item that is no group, else 1 + the
// deepest member's. Counting stops above kMaxGroupDepth.
int32_t ItemGroupDepth(const ItemHeader* item);

// Frees the item record and everything it owns: fill pictures, a picture's
// DIB and display copy, the metafile, a group's members, an effect text's
// working copy and outline caches (their points, polygon sizes and fill
// pictures), an OLE 1 item's client structure, and one reference to an OLE 2
// client item (released through the shell). A record whose block is
// smaller than its kind's is freed alone.
void ItemDelete(LayoutContext* context, ItemHeader* item);
// Frees a picture's DIB and display copy (and their cached renderings);
// both fields become 0.
void PictureItemDropDib(PictureItem* item);
// Deletes every item of a list and frees its nodes.
void ItemListDelete(LayoutContext* context, EngineId list);
