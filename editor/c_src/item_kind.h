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

// Frees the item record and the engine blocks and global blocks it holds
// (a group's members, pictures, an effect text's working blocks). The
// metafile handle, the OLE 1 object and the reference to a client item are
// released by their own units, which take over this dispatcher's cases.
void ItemDelete(LayoutContext* context, ItemHeader* item);
// Deletes every item of a list and frees its nodes.
void ItemListDelete(LayoutContext* context, EngineId list);
