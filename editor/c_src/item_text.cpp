/*
 * Implements the operations of text items: creating, reading, placing, drawing and hit testing.
 * Creation and geometry go through the shared item helpers on the item's header, while the text
 * itself is drawn by DrawTextBlock. Drawing and hit testing work on the context's current page and
 * do nothing, or return 0, when there is none.
 */
#include "item_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "draw_primitives.h"
#include "engine_file.h"
#include "engine_memory.h"
#include "engine_window.h"
#include "item_common.h"
#include "item_templates.h"
#include "layout_context.h"
#include "matrix.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/messages.h"
#include "text_block.h"


// The shared helper receives the text template and the full record size, and its result is cast
// back to TextItem. Without built templates there is nothing to start from, hence the early
// nullptr.
TextItem* TextItemCreate(LayoutPage* page, int32_t x, int32_t y) {
  if (!ItemTemplates.text) return nullptr;
  return reinterpret_cast<TextItem*>(ItemCommonCreate(page, ItemTemplates.text, sizeof(TextItem), kItemText, x, y));
}

void TextItemDelete(LayoutPage*, TextItem* item) { EngineFree(item); }

TextItem* TextItemRead(LayoutPage* page, int fd) {
  TextItem* item = TextItemCreate(page, 0, 0);
  if (!item) return nullptr;
  // The file bytes replace the entire record, header included, so the 0, 0 position given above
  // does not survive. The struct's layout is thus the file's layout.
  if (ReadHuge(fd, item, sizeof *item) != sizeof *item) {
    EngineFree(item);
    return nullptr;
  }
  return item;
}

TextItem* TextItemSetRect(LayoutContext* context, TextItem* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!item) return nullptr;
  if (ItemCommonSetRect(&item->header, x1, y1, x2, y2)) {
    // A box not wider than tall writes vertically.
    int32_t flags = item->flags;
    // A box 30 wide and 80 high sets the bit, one 80 wide and 30 high clears it; the other flags
    // are kept.
    if (PlacedVertically(x1, y1, x2, y2)) flags |= kTextVertical;
    else flags &= ~kTextVertical;
    item->flags = flags;
    if (item->text[0] == '\0' && context && context->window)
      qvn::PostMessage(context->window, qvn::WM_COMMAND, kCommandItemAttributes, 0);
  }
  return item;
}

TextItem* TextItemDraw(LayoutContext* context, TextItem* item) {
  LayoutPage* page = LayoutCurrentPage(context);
  // A null context also gives a null page, so context->dc is only read when the context exists.
  if (!item || !page || !context->dc) return item;
  const Handle32 dc = context->dc;
  Point32 pts[5];
  ItemOutline(page, &item->header, pts, 0);
  const Rect32 rect = OutlineRect(pts);
  const double scale = PageDeviceScale(context);
  // A printed page drawn at another resolution than the printer's lays its
  // text out as the printer does: the box where the printer has it.
  TextLayoutAt printer;
  const int32_t printDpi = PrintTextResolution(), deviceDpi = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX);
  const bool asPrinted = context->printing && printDpi > 0 && deviceDpi > 0 && printDpi != deviceDpi;
  if (asPrinted) {
    // With a 600 dpi printer and a 150 dpi device this is 4: four printer dots per device pixel.
    printer.perDevice = double(printDpi) / deviceDpi;
    // The page's matrix with its device columns (x and y) scaled.
    LayoutPage scaled = *page;
    // The scaling is done on a copy, so the page's own matrix stays as it is.
    for (int i : {0, 1, 3, 4, 6, 7}) scaled.header.matrix.m[i] *= printer.perDevice;
    Point32 at[5];
    ItemOutline(&scaled, &item->header, at, 0);
    printer.rect = OutlineRect(at);
  }
  const int32_t f = item->flags;
  char face[32];
  std::memcpy(face, item->faceName, sizeof face);
  // The record may come straight from a file, so the last byte is forced to zero here and for the
  // text below.
  face[31] = '\0';
  char text[1024];
  std::memcpy(text, item->text, sizeof text);
  text[1023] = '\0';
  // The fill flag is passed inverted, 0 meaning that the background is filled. Alignment and
  // placement are bit fields, shifted down to plain numbers.
  DrawTextBlock(dc, text, rect, face, item->pointSize, item->textColor, item->backColor, (f & kTextBackFill) ? 0 : 1,
                f & kTextVertical, f & kTextFitWidth, f & kTextSpreadChars, f & kTextFitHeight, f & kTextSpreadLines,
                f & kTextItalic, f & kTextBold, f & kTextUnderline, f & kTextStrikeOut, f & kTextAutoBreak,
                (f & kTextAlignMask) >> kTextAlignShift, (f & kTextPlaceMask) >> kTextPlaceShift, scale,
                asPrinted ? &printer : nullptr);
  // An empty box gets an outline so that it can still be seen on the page.
  if (text[0] == '\0') DrawGreyOutline(dc, pts);
  ItemDrawSelectionMarks(context, &item->header, pts, 1);
  return item;
}

TextItem* TextItemInvalidate(LayoutContext* context, TextItem* item) {
  if (item && LayoutCurrentPage(context)) ItemCommonInvalidate(context, &item->header, kItemMargin);
  return item;
}

int32_t TextItemHitHandle(LayoutContext* context, TextItem* item, int32_t x, int32_t y) {
  LayoutPage* page = LayoutCurrentPage(context);
  return item && page ? ItemCommonHitHandle(page, &item->header, x, y) : 0;
}

int32_t TextItemPtIn(LayoutContext* context, TextItem* item, int32_t x, int32_t y) {
  LayoutPage* page = LayoutCurrentPage(context);
  return item && page && ItemCommonPtIn(page, &item->header, x, y) ? 1 : 0;
}
