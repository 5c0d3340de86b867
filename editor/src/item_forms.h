// The item forms of the layout archive, shared by the layout file and the
// private clipboard format: every item begins with its record image, whose
// first 32-bit field is its kind; pictures, metafiles and fill pictures
// follow as blobs (a 32-bit count and the bytes), a group's members follow as
// an item list closed by -1. Handle and pointer fields are stored as 0 and
// replaced or cleared by the reader.
#pragma once

#include <cstdint>

#include "archive_stream.h"
#include "engine_records.h"
#include "item_kind.h"  // kMaxGroupDepth


// Writes the item in its current (3.00) form. Pictures without a DIB or
// with a natural rectangle of 0 x 0 and OLE 1 items without an object are
// left out (true, nothing written). False when the form fails (a group
// member fails, an OLE 1 object cannot be saved, a DIB does not hold up):
// the archive then holds a partial form and must not be used. Pictures'
// bits stay where they are (ArchiveWriter::WriteGlobal): the items must
// stay as they are until the archive has been written out.
bool WriteItemForm(const ItemHeader* item, ArchiveWriter& out);
// The base page's thumbnail in the picture form, whatever its natural size
// (the reader knows it by its empty frame).
bool WriteThumbnailForm(const PictureItem& thumbnail, ArchiveWriter& out);
// The forms of every item of the list in list order (no end mark); false
// at the first form that fails.
bool WriteItemForms(const ItemNode* list, ArchiveWriter& out);

// Reads an item list up to its end mark, in the forms of the context's file
// version (2 or 3), creating each item on the context's current page. Groups
// nested deeper than kMaxGroupDepth fail the list.
// -1 ends the list; a kind of 0 ends it too once at least one item was
// read. A picture whose frame has a right and bottom of 0 is the thumbnail:
// it becomes the context's thumbnail and enters no list. The other items,
// unselected, land in *list in archive order. False, with nothing left
// behind and *list untouched, when the list does not hold up.
bool ReadItemList(LayoutContext* context, ArchiveReader& in, ItemNode** list, int depth = 0);
