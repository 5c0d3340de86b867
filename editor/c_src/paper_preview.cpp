/*
 * Paints one slot of a paper list in layers: the background first, then the sheet's outline and
 * shadow in the square at the top, then the name in the strip left below it.
 */
#include "paper_preview.h"

#include "draw_primitives.h"
#include "item_templates.h"
#include "qvn/gdi/drawtext.h"
#include "qvn/gdi/gdi.h"

namespace {
constexpr ColorRef kSelectedSlot = 0xFFFF00, kWhiteSlot = 0xFFFFFF, kDarkGrey = 0x404040;
constexpr int32_t kShortNameBytes = 8;
}  // namespace

void DrawPaperPreview(Handle32, const DRAWITEMSTRUCT* record, int32_t index, int32_t selected) {
  if (!record || index < 0 || index >= kPaperCount) return;
  const Handle32 dc = record->hDC;
  const qvn::DcRect& item = record->rcItem;
  const int32_t w = item.right - item.left;
  // 4500 paper units span the slot: with w = 90, k is 0.02 and a 2100 x 2970 paper gets halves of
  // 21 and 29.
  const double k = w / 4500.0;
  FillRectColour(dc, Rect32{item.left, item.top, item.right, item.bottom}, selected ? kSelectedSlot : kWhiteSlot, 0);

  // The paper, centred in the w x w square at the DC's origin.
  const PaperEntry& paper = PaperTable[index];
  const int32_t halfW = static_cast<int32_t>(paper.width * k / 2), halfH = static_cast<int32_t>(paper.height * k / 2);
  const Rect32 sheet{w / 2 - halfW, w / 2 - halfH, w / 2 + halfW, w / 2 + halfH};
  {
    Use pen(dc, qvn::CreatePen(qvn::PS_SOLID, 0, 0));
    // The null brush keeps the slot's colour visible inside the outline.
    Use brush(dc, qvn::GetStockObject(qvn::NULL_BRUSH), false);
    qvn::Rectangle(dc, sheet.left, sheet.top, sheet.right, sheet.bottom);
  }
  DrawDropShadow(dc, sheet, 2, kDarkGrey);

  qvn::DcRect label{item.left, item.top + w, item.right, item.bottom};
  // Transparent mode lets the slot's colour show behind the letters.
  const int32_t oldMode = qvn::SetBkMode(dc, qvn::TRANSPARENT);
  qvn::DrawTextA(dc, PaperFormat(index), kShortNameBytes, &label, qvn::DT_CENTER | qvn::DT_WORDBREAK);
  qvn::SetBkMode(dc, oldMode);
}
