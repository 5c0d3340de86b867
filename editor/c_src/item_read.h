// Reading items from layout files of the old format: the engine-wide file
// version that decides the stored record sizes, the kind of the next record,
// one item by its kind and a whole item list up to its end mark.
#pragma once

#include <cstdint>

#include "engine_records.h"

// The version of the file being read (1, 2 or 3); records of versions below
// 3 are stored without their last field (shapes, polylines, effect text).
int32_t EngineFileVersion();
void SetEngineFileVersion(int32_t version);

// 1 when all size bytes were read into the record.
int32_t ReadRecordBytes(int fd, void* record, uint32_t size);
// The next 32-bit kind; 0 for a short read. Unless it is -1 the file steps
// back over it, so the kind's reader reads its record from the start.
int32_t ReadPeekKind(int fd);
// One item of the kind (kinds 10 and 12 read with the context, the others
// on its current page); nullptr for another kind or a failed read.
ItemHeader* ItemRead(LayoutContext* context, int32_t kind, int fd);
// Reads items up to the end mark -1, pushing each onto the front of *list
// (the caller reverses it). A list that ends at the end of the file counts
// as read when it held at least one item. Nonzero when read.
int32_t ItemListRead(LayoutContext* context, int fd, ItemNode** list);
