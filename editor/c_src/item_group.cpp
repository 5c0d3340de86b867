// Groups (kind 12): a record whose members are whole item records, drawn
// and read through the dispatchers with the group's matrix composed in.
#include <algorithm>

#include "engine_memory.h"
#include "engine_util.h"
#include "matrix.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "item_read.h"

GroupItem* GroupItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  return reinterpret_cast<GroupItem*>(ItemCommonCreate(page, nullptr, sizeof(GroupItem), kItemGroup, x, y));
}

namespace {
void SelectMembers(GroupItem* group, int32_t selected) {
  for (ItemNode* n = ListFromId(group->members); n; n = ListNext(n))
    if (ItemHeader* member = ListItem(n)) member->selected = selected;
}
}  // namespace

GroupItem* GroupItemDraw(LayoutContext* context, GroupItem* item) {
  LayoutPage* page = ContextPage(context);
  // Rendering the selection takes the members of a selected group along.
  const bool renderSelection = page->tool == kToolRenderSelection && item->header.selected;
  if (renderSelection) SelectMembers(item, 1);
  for (ItemNode* n = ListFromId(item->members); n; n = ListNext(n)) ItemDraw(context, ListItem(n));
  if (renderSelection) SelectMembers(item, 0);
  Point32 pts[5];
  ItemOutline(page, &item->header, pts, 0);
  ItemDrawSelectionMarks(context, &item->header, pts, 0);
  return item;
}

void GroupItemInvalidate(LayoutContext* context, GroupItem* item) {
  const int32_t m = std::clamp(SaturatingTrunc(PageDeviceScale(context) * 50.0), -kDeviceLimit, kDeviceLimit);
  ItemCommonInvalidate(context, &item->header, m < 3 ? 4 : m + 2);
}

GroupItem* GroupItemRead(LayoutContext* context, int fd) {
  // Groups inside groups being read: a file nesting deeper than the engine
  // builds is refused before it runs the reader out of stack.
  static int32_t nesting = 0;
  if (nesting >= kMaxGroupDepth) return nullptr;
  GroupItem* item = GroupItemCreate(ContextPage(context), 0, 0);
  if (!item) return nullptr;
  const bool ok = ReadRecordBytes(fd, item, sizeof(GroupItem));
  item->members = 0;  // an id of the process that wrote the file
  ItemNode* members = nullptr;
  ++nesting;
  const int32_t read = ok ? ItemListRead(context, fd, &members) : 0;
  --nesting;
  item->members = ListToId(ListReverse(members));
  if (!read) {
    ItemDelete(context, &item->header);
    return nullptr;
  }
  return item;
}
