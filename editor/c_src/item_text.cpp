#include "item_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "draw_primitives.h"
#include "engine_file.h"
#include "engine_memory.h"
#include "engine_window.h"
#include "item_templates.h"
#include "layout_context.h"
#include "matrix.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/messages.h"
#include "text_block.h"

namespace {

// The steps below follow the schemes every item kind shares; they stand
// here for the text kind alone until the kinds' common scheme functions
// are wired in.

constexpr ColorRef kGrey = 0x808080;
constexpr int32_t kRenderSelectionTool = 13;

// The local frame's corners through the transform in force, widened by
// margin: five points, the first repeated at the end.
void OutlinePoints(const LayoutPage& page, const ItemBase& item, Point32 out[5], int32_t margin) {
  const Point32 a = PageToDevice(page.header, item.frame.left, item.frame.top);
  const Point32 b = PageToDevice(page.header, item.frame.right, item.frame.bottom);
  const int32_t x1 = std::min(a.x, b.x) - margin, x2 = std::max(a.x, b.x) + margin;
  const int32_t y1 = std::min(a.y, b.y) - margin, y2 = std::max(a.y, b.y) + margin;
  out[0] = {x1, y1};
  out[1] = {x1, y2};
  out[2] = {x2, y2};
  out[3] = {x2, y1};
  out[4] = {x1, y1};
}

void GreyOutline(Handle32 dc, const Point32 pts[5]) {
  const uint32_t pen = qvn::CreatePen(qvn::PS_SOLID, 0, kGrey);
  const uint32_t old = qvn::SelectObject(dc, pen);
  qvn::DcPoint p[5];
  for (int i = 0; i < 5; ++i) p[i] = {pts[i].x, pts[i].y};
  qvn::Polyline(dc, p, 5);
  qvn::SelectObject(dc, old);
  qvn::DeleteObject(pen);
}

// The common placement: a new item (or one with a zero side) gets a frame
// centred on 0 and a matrix moved to the new centre; otherwise the matrix
// is scaled about the old centre and moved.
void PlaceCommon(ItemBase& item, Rect32 box) {
  if (box.left > box.right) std::swap(box.left, box.right);
  if (box.top > box.bottom) std::swap(box.top, box.bottom);
  const Rect32 old = item.header.box;
  item.header.box = box;
  const int32_t w = box.right - box.left, h = box.bottom - box.top;
  const int32_t ow = old.right - old.left, oh = old.bottom - old.top;
  const int32_t ncx = (box.left + box.right) / 2, ncy = (box.top + box.bottom) / 2;
  Matrix3 m = item.header.matrix;
  if (ow == 0 || oh == 0) {
    item.frame = Rect32{-w / 2, -h / 2, w / 2, h / 2};
    m = MatIdentity();
    MatTranslate(m, ncx, ncy);
  } else {
    const int32_t ocx = (old.left + old.right) / 2, ocy = (old.top + old.bottom) / 2;
    MatTranslate(m, -ocx, -ocy);
    MatScale(m, double(w) / ow, double(h) / oh);
    MatTranslate(m, ocx, ocy);
    MatTranslate(m, ncx - ocx, ncy - ocy);
  }
  item.header.matrix = m;
  Matrix3 inv;
  MatInvert(m, inv);
  item.header.inverse = inv;
}

ItemBase& Base(TextItem* item) { return *reinterpret_cast<ItemBase*>(item); }

}  // namespace

TextItem* TextItemCreate(LayoutPage* page, int32_t x, int32_t y) {
  if (!page || !ItemTemplates.text) return nullptr;
  auto* item = EngineNew<TextItem>();
  if (!item) return nullptr;
  std::memcpy(static_cast<void*>(item), ItemTemplates.text, sizeof *item);
  const Point32 p = DeviceToPage(page->header, Point32{x, y});
  item->header = page->header;
  item->header.kind = kItemText;
  item->header.box = Rect32{p.x, p.y, p.x, p.y};
  item->header.matrix = MatIdentity();
  item->header.inverse = MatIdentity();
  return item;
}

void TextItemDelete(LayoutPage*, TextItem* item) { EngineFree(item); }

TextItem* TextItemRead(LayoutPage* page, int fd) {
  TextItem* item = TextItemCreate(page, 0, 0);
  if (!item) return nullptr;
  if (ReadHuge(fd, item, sizeof *item) != sizeof *item) {
    EngineFree(item);
    return nullptr;
  }
  return item;
}

TextItem* TextItemSetRect(LayoutContext* context, TextItem* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!item) return nullptr;
  const Rect32 old = item->header.box;
  const bool firstPlacement = old.left == old.right && old.top == old.bottom;
  PlaceCommon(Base(item), Rect32{x1, y1, x2, y2});
  if (firstPlacement) {
    // A box not wider than tall writes vertically.
    const int32_t w = x2 - x1, h = y2 - y1;
    int32_t flags = item->flags;
    if (2 * std::abs(h / 2) >= 2 * std::abs(w / 2)) flags |= kTextVertical;
    else flags &= ~kTextVertical;
    item->flags = flags;
    if (item->text[0] == '\0' && context && context->window)
      qvn::PostMessage(context->window, qvn::WM_COMMAND, kCommandItemAttributes, 0);
  }
  return item;
}

TextItem* TextItemDraw(LayoutContext* context, TextItem* item) {
  LayoutPage* page = LayoutCurrentPage(context);
  if (!item || !page || !context->dc) return item;
  const Handle32 dc = context->dc;
  Point32 pts[5];
  OutlinePoints(*page, Base(item), pts, 0);
  const Rect32 rect{pts[0].x, pts[0].y, pts[2].x, pts[2].y};
  const bool display = qvn::GetDeviceCaps(dc, qvn::TECHNOLOGY) == qvn::DT_RASDISPLAY;
  const double scale = display ? page->displayScale : page->printScale;
  const int32_t f = item->flags;
  char face[32];
  std::memcpy(face, item->faceName, sizeof face);
  face[31] = '\0';
  char text[1024];
  std::memcpy(text, item->text, sizeof text);
  text[1023] = '\0';
  DrawTextBlock(dc, text, rect, face, item->pointSize, item->textColor, item->backColor, (f & kTextBackFill) ? 0 : 1,
                f & kTextVertical, f & kTextFitWidth, f & kTextSpreadChars, f & kTextFitHeight, f & kTextSpreadLines,
                f & kTextItalic, f & kTextBold, f & kTextUnderline, f & kTextStrikeOut, f & kTextAutoBreak,
                (f & kTextAlignMask) >> kTextAlignShift, (f & kTextPlaceMask) >> kTextPlaceShift, scale);
  if (text[0] == '\0') GreyOutline(dc, pts);
  if (item->header.selected && !context->noSelectionMarks && page->tool != kRenderSelectionTool) {
    GreyOutline(dc, pts);
    DrawSelectionHandles(dc, pts[0].x, pts[0].y, pts[2].x, pts[2].y);
  }
  return item;
}

TextItem* TextItemInvalidate(LayoutContext* context, TextItem* item) {
  LayoutPage* page = LayoutCurrentPage(context);
  if (!item || !page) return item;
  Point32 pts[5];
  OutlinePoints(*page, Base(item), pts, 4);
  for (Point32& p : pts) {
    p.x -= context->scrollX;
    p.y -= context->scrollY;
  }
  InvalidatePolygon(context->window, pts, 5, qvn::ALTERNATE, 0);
  return item;
}

int32_t TextItemHitHandle(LayoutContext* context, TextItem* item, int32_t x, int32_t y) {
  LayoutPage* page = LayoutCurrentPage(context);
  if (!item || !page) return 0;
  const Rect32 b = item->header.box;
  const Point32 rb = PageToDevice(page->header, b.right, b.bottom);
  const Point32 lt = PageToDevice(page->header, b.left, b.top);
  int32_t code = 0;
  if (std::abs(rb.x - x) <= 3) code += 8;
  else if (std::abs(lt.x - x) <= 3) code += 2;
  if (std::abs(rb.y - y) <= 3) code += 4;
  else if (std::abs(lt.y - y) <= 3) code += 1;
  return code;
}

int32_t TextItemPtIn(LayoutContext* context, TextItem* item, int32_t x, int32_t y) {
  LayoutPage* page = LayoutCurrentPage(context);
  if (!item || !page) return 0;
  Point32 pts[5];
  OutlinePoints(*page, Base(item), pts, 4);
  qvn::DcPoint p[5];
  for (int i = 0; i < 5; ++i) p[i] = {pts[i].x, pts[i].y};
  const uint32_t region = qvn::CreatePolygonRgn(p, 5, qvn::ALTERNATE);
  const int32_t in = region && qvn::PtInRegion(region, x, y) ? 1 : 0;
  if (region) qvn::DeleteObject(region);
  return in;
}
