// Grouping, ungrouping and rotating: the commands that change how items sit
// on the page rather than how they look.
#include <algorithm>
#include <cmath>
#include <vector>

#include "edit_commands.h"
#include "edit_mouse.h"
#include "draw_primitives.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "layout_context.h"
#include "matrix.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

Rect32 Normalised(Point32 a, Point32 b) {
  return Rect32{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The item's local frame corners through the transform in force (already
// composed with the item's matrix and any outer group's) to device pixels
// and back to page units through the page's own transform.
Rect32 FrameOnPage(LayoutPage* page, const ItemHeader& pageTransform, const ItemHeader* item) {
  const Rect32 f = reinterpret_cast<const ItemBase*>(item)->frame;
  const Point32 a = PageToDevice(page->header, f.left, f.top);
  const Point32 b = PageToDevice(page->header, f.right, f.bottom);
  return Normalised(DeviceToPage(pageTransform, a), DeviceToPage(pageTransform, b));
}

// Resets the item's matrix by placing it afresh into the rectangle.
void PlaceAfresh(LayoutContext* context, ItemHeader* item, const Rect32& r) {
  ItemSetRect(context, item, 0, 0, 0, 0);
  ItemSetRect(context, item, r.left, r.top, r.right, r.bottom);
}

void Reinvert(ItemHeader* item) {
  Matrix3 inv;
  MatInvert(item->matrix, inv);
  item->inverse = inv;
}

// The selected items unlinked from the page, the others kept.
ItemNode* TakeSelected(LayoutPage* page) {
  ItemNode* selected = nullptr;
  ItemNode* others = nullptr;
  ListSplitSelected(ListFromId(page->items), selected, others);
  page->items = ListToId(others);
  return selected;
}

// A polyline member's points as device positions through the group's and
// its own matrix (composed into the page's transform by the caller).
std::vector<Point32> DevicePoints(const LayoutPage* page, const PolylineItem* p) {
  const int32_t n = std::clamp(p->pointCount, 0, kPolylineMaxPoints);
  std::vector<Point32> out;
  out.reserve(n);
  for (int32_t i = 0; i < n; ++i) out.push_back(PageToDevice(page->header, p->points[i].x, p->points[i].y));
  return out;
}

// Maps the device positions linearly from their bounds onto the polyline's
// local frame (a zero extent counts as 1).
void LayPointsOnFrame(PolylineItem* p, const std::vector<Point32>& device) {
  if (device.empty()) return;
  Rect32 b{};
  PointsBounds(b, device.data(), static_cast<int32_t>(device.size()));
  const double bw = std::max<double>(1, double(b.right) - b.left), bh = std::max<double>(1, double(b.bottom) - b.top);
  const Rect32 f = p->frame;
  for (size_t i = 0; i < device.size(); ++i) {
    p->points[i].x = SaturatingTrunc(f.left + (double(device[i].x) - b.left) * (double(f.right) - f.left) / bw);
    p->points[i].y = SaturatingTrunc(f.top + (double(device[i].y) - b.top) * (double(f.bottom) - f.top) / bh);
  }
}

void RotateMatrix(ItemHeader* item, int32_t degrees, double mx, double my) {
  Matrix3 m = item->matrix;
  MatTranslate(m, -mx, -my);
  if (degrees == 90) {
    MatRotate90(m);
  } else {
    MatRotate(m, degrees * kPi / 180.0);
  }
  MatTranslate(m, mx, my);
  item->matrix = m;
  Reinvert(item);
}

// The deepest group nesting among the selected items.
int32_t SelectionGroupDepth(const LayoutPage* page) {
  int32_t deepest = 0;
  for (const ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) {
    const ItemHeader* item = ListItem(n);
    if (item && item->selected) deepest = std::max(deepest, ItemGroupDepth(item));
  }
  return deepest;
}

}  // namespace

void LayoutGroup(LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  LayoutEndPolylineEntry(context);
  if (ItemCountSelected(page) == 0) return;
  if (SelectionGroupDepth(page) >= kMaxGroupDepth) {
    // One level deeper could be neither saved nor read back.
    EngineShowMessage(context->window, qvn::Sj("ｸﾞﾙｰﾌﾟの入れ子が深すぎるため、これ以上ｸﾞﾙｰﾌﾟ化できません。"),
                      qvn::Sj("警告"), qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
    return;
  }
  GroupItem* group = GroupItemCreate(page, 0, 0);
  ItemNode* node = group ? ListPushFront(&group->header, nullptr) : nullptr;
  if (!node) {
    ItemDelete(context, reinterpret_cast<ItemHeader*>(group));
    return;
  }
  UndoBegin(context, kUndoGroup);
  ItemNode* members = TakeSelected(page);
  node->next = page->items;
  page->items = EngineIdOf(node);
  group->members = ListToId(members);
  Rect32 u{};
  ItemListBounds(members, &u.left, &u.top, &u.right, &u.bottom, 0);
  ItemSetRect(context, &group->header, u.left, u.top, u.right, u.bottom);
  const int64_t cx = (int64_t(u.left) + u.right) / -2, cy = (int64_t(u.top) + u.bottom) / -2;
  for (ItemNode* n = members; n; n = ListNext(n)) {
    ItemHeader* member = ListItem(n);
    if (!member) continue;
    MatTranslate(member->matrix, cx, cy);
    Reinvert(member);
    member->selected = 0;
  }
  ItemDeselect(context, nullptr);
  ItemSelect(page, &group->header);
  ItemInvalidate(context, &group->header);
  LayoutSetModified(context, 1);
}

void LayoutUngroup(LayoutContext* context) {
  LayoutEndPolylineEntry(context);
  LayoutPage* page = ContextPage(context);
  ItemHeader* current = page ? EngineGet<ItemHeader>(page->currentItem) : nullptr;
  if (ItemKindOf(current) != kItemGroup || EngineBlockSize(current) < sizeof(GroupItem)) return;
  auto* group = reinterpret_cast<GroupItem*>(current);
  UndoBegin(context, kUndoUngroup);
  const ItemHeader pageTransform = page->header;
  ItemNode* members = ListFromId(group->members);
  for (ItemNode* n = members; n; n = ListNext(n)) {
    ItemHeader* member = ListItem(n);
    if (!member) continue;
    Rect32 onPage{};
    std::vector<Point32> device;
    {
      ItemTransformScope outer(page, group->header);
      ItemTransformScope inner(page, *member);
      onPage = FrameOnPage(page, pageTransform, member);
      if (member->kind == kItemPolyline) device = DevicePoints(page, reinterpret_cast<PolylineItem*>(member));
    }
    PlaceAfresh(context, member, onPage);
    member->selected = 1;
    if (member->kind == kItemPolyline) {
      auto* p = reinterpret_cast<PolylineItem*>(member);
      LayPointsOnFrame(p, device);
      const Rect32 box = p->header.box;
      ItemSetRect(context, member, box.left, box.top, box.right, box.bottom);
      ItemInvalidate(context, member);
    }
  }
  // The members go on top; the empty group leaves the page.
  group->members = 0;
  ItemNode* groupNode = nullptr;
  ItemNode* rest = nullptr;
  for (ItemNode* n = ListFromId(page->items); n;) {
    ItemNode* next = ListNext(n);
    n->next = 0;
    if (ListItem(n) == current) {
      groupNode = n;
    } else {
      rest = ListJoin(rest, n);
    }
    n = next;
  }
  page->items = ListToId(ListJoin(rest, members));
  ListFreeNode(groupNode);
  ItemDelete(context, current);
  page->currentItem = 0;
}

void LayoutRotateSelection(LayoutContext* context, int32_t degrees) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  LayoutEndPolylineEntry(context);
  UndoBegin(context, kUndoRotate);
  if (ItemCountSelected(page) != 1) return;
  ItemHeader* item = ItemFirstSelected(page, nullptr);
  if (!item || EngineBlockSize(item) < ItemRecordSize(item->kind)) return;
  const Rect32 b = item->box;
  const int64_t mx = (int64_t(b.left) + b.right) / 2, my = (int64_t(b.top) + b.bottom) / 2;
  ItemInvalidate(context, item);
  RotateMatrix(item, degrees, mx, my);
  switch (item->kind) {
    case kItemPolyline: {
      PolylineFitBounds(reinterpret_cast<PolylineItem*>(item));
      // Placed where it already is: the rotation stays in the matrix.
      const Rect32 box = item->box;
      ItemSetRect(context, item, box.left, box.top, box.right, box.bottom);
      break;
    }
    case kItemGroup:
      if (degrees == 90) {
        item->box = Rect32{Saturate32(mx - (b.bottom - my)), Saturate32(my + (b.left - mx)),
                           Saturate32(mx - (b.top - my)), Saturate32(my + (b.right - mx))};
      }
      break;
    case kItemMetafile: break;
    default: {
      const ItemHeader pageTransform = page->header;
      Rect32 onPage{};
      {
        ItemTransformScope composed(page, *item);
        onPage = FrameOnPage(page, pageTransform, item);
      }
      PlaceAfresh(context, item, onPage);
      break;
    }
  }
  ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
}
