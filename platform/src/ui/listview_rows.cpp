// Whole-row owner drawing of a report list, shared by every list that draws
// its own rows: shortened texts, selection colours, images and the repaint
// of the selection on focus changes.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "qvn/gdi/drawtext.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/imagelist.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/listview.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"

namespace qvn {

namespace {

constexpr size_t kTextBuffer = 260;

// The row text and the shortened text: one pair for every such list. A
// row is drawn without allocating: the character starts of a cut and the
// background brush (made again only when the list's colour changes) live
// here too.
struct RowBuffers {
  char itemText[kTextBuffer] = {};
  char shortText[kTextBuffer] = {};
  size_t starts[kTextBuffer] = {};
  uint32_t backgroundBrush = 0;
  COLORREF brushColour = 0;
};

uint32_t BackgroundBrush(RowBuffers& b, COLORREF colour) {
  if (!b.backgroundBrush || b.brushColour != colour) {
    const uint32_t brush = CreateSolidBrush(colour);
    if (!brush) return 0;
    if (b.backgroundBrush) DeleteObject(b.backgroundBrush);
    b.backgroundBrush = brush;
    b.brushColour = colour;
  }
  return b.backgroundBrush;
}

RowBuffers& Buffers() {
  static auto* b = new RowBuffers;
  return *b;
}

int32_t Extent(uint32_t hdc, const char* text, size_t count) {
  SIZE size{};
  GetTextExtentPoint32A(hdc, text, static_cast<int32_t>(count), &size);
  return size.cx;
}

}  // namespace

const char* CRowListCtrl::MakeShortString(uint32_t hdc, const char* text, int columnWidth, int offset) {
  static const char kDots[] = "...";
  if (!text) return "";
  const size_t length = strnlen(text, kTextBuffer);
  if (length == 0 || Extent(hdc, text, length) + offset <= columnWidth) return text;
  RowBuffers& b = Buffers();
  char* buffer = b.shortText;
  const size_t copied = FitLength(std::string_view(text, length), kTextBuffer);
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  // The dots are measured with their terminating zero, as the lists always have.
  const int32_t dots = Extent(hdc, kDots, sizeof kDots);
  // Where each character starts: a cut falls only there, so no double-byte
  // character is ever measured or shown in half.
  size_t* const starts = b.starts;
  size_t count = 0;
  for (size_t i = 0; i < copied; i += IsImgByte(buffer[i]) && i + 1 < copied ? 2 : 1) starts[count++] = i;
  size_t* const end = starts + count;
  // At least the last byte goes; the cut text and the dots fit the buffer
  // with their zero.
  const size_t limit = std::min(copied == 0 ? 0 : copied - 1, kTextBuffer - sizeof kDots);
  size_t* cut = std::upper_bound(starts, end, limit);
  size_t n = cut == starts ? 0 : *std::prev(cut);
  while (n > 0 && Extent(hdc, buffer, n) + offset + dots > columnWidth) {
    cut = std::lower_bound(starts, end, n);
    n = cut == starts ? 0 : *std::prev(cut);
  }
  std::memcpy(buffer + n, kDots, sizeof kDots);
  return buffer;
}

void CRowListCtrl::RepaintSelectedItems() {
  if (!m_hWnd) return;
  auto invalidate = [this](int32_t item) {
    DcRect bounds{}, label{};
    GetItemRect(item, &bounds, LVIR_BOUNDS);
    GetItemRect(item, &label, LVIR_LABEL);
    bounds.left = label.left;
    InvalidateRect(m_hWnd, &bounds, false);
  };
  if (const int32_t focused = GetNextItem(-1, LVNI_FOCUSED); focused != -1) invalidate(focused);
  if (!(GetWindowLongPtr(m_hWnd, GWL_STYLE) & LVS_SHOWSELALWAYS))
    for (int32_t item = GetNextItem(-1, LVNI_SELECTED); item != -1; item = GetNextItem(item, LVNI_SELECTED))
      invalidate(item);
  UpdateWindow(m_hWnd);
}

void CRowListCtrl::DrawItem(DRAWITEMSTRUCT* draw) {
  if (!draw || !m_hWnd) return;
  const uint32_t hdc = draw->hDC;
  const auto item = static_cast<int32_t>(draw->itemID);
  RowBuffers& b = Buffers();

  LVITEMA lvi{};
  lvi.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
  lvi.iItem = item;
  lvi.pszText = b.itemText;
  lvi.cchTextMax = sizeof b.itemText;
  lvi.stateMask = 0xFFFF;
  b.itemText[0] = '\0';
  if (!GetItem(&lvi)) return;
  const bool selected = (lvi.state & (LVIS_SELECTED | LVIS_DROPHILITED)) != 0;
  const bool focused = GetFocus() == m_hWnd;
  const COLORREF background = GetBkColor();

  DcRect row{}, label{}, icon{};
  GetItemRect(item, &row, LVIR_BOUNDS);
  GetItemRect(item, &label, LVIR_LABEL);
  GetItemRect(item, &icon, LVIR_ICON);
  row.left = label.left;  // the icon stays outside the row's colour

  COLORREF oldText = 0, oldBack = 0;
  if (selected) {
    oldText = qvn::SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    oldBack = qvn::SetBkColor(hdc, GetSysColor(COLOR_HIGHLIGHT));
    FillRect(hdc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
  } else {
    oldText = qvn::SetTextColor(hdc, GetTextColor());
    if (const uint32_t brush = BackgroundBrush(b, background)) FillRect(hdc, &row, brush);
  }

  uint32_t style = ILD_TRANSPARENT;
  COLORREF blend = CLR_NONE;
  if (lvi.state & LVIS_CUT) {
    style |= ILD_BLEND50;
    blend = background;
  } else if (selected) {
    style |= ILD_BLEND50;
    blend = GetSysColor(COLOR_HIGHLIGHT);
  }

  if (const uint32_t stateImage = (lvi.state & LVIS_STATEIMAGEMASK) >> 12; stateImage != 0)
    if (const uint32_t states = GetImageList(LVSIL_STATE))
      ImageList_Draw(states, static_cast<int32_t>(stateImage) - 1, hdc, draw->rcItem.left, draw->rcItem.top,
                     ILD_TRANSPARENT);

  if (const uint32_t small = GetImageList(LVSIL_SMALL); small && draw->rcItem.right - draw->rcItem.left > 1)
    ImageList_DrawEx(small, lvi.iImage, hdc, icon.left, icon.top, 16, 16, background, blend,
                     style | (lvi.state & LVIS_OVERLAYMASK));

  constexpr uint32_t kFlags = DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_VCENTER;
  const char* text = MakeShortString(hdc, b.itemText, label.right - label.left, 4);
  DcRect r{label.left + 2, label.top, label.right - 2, label.bottom};
  DrawTextA(hdc, text, -1, &r, DT_LEFT | kFlags);

  DcRect column = label;
  LVCOLUMNA lvc{};
  lvc.mask = LVCF_FMT | LVCF_WIDTH;
  for (int32_t c = 1; GetColumn(c, &lvc); ++c) {
    column.left = column.right;
    column.right = column.left + lvc.cx;
    if (GetItemText(item, c, b.itemText, sizeof b.itemText) <= 0) continue;
    const char* shown = MakeShortString(hdc, b.itemText, lvc.cx, 12);
    uint32_t justify = DT_LEFT;
    if (shown == b.itemText) {
      const int32_t fmt = lvc.fmt & LVCFMT_JUSTIFYMASK;
      justify = fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    }
    DcRect cell{column.left + 6, column.top, column.right - 6, column.bottom};
    DrawTextA(hdc, shown, -1, &cell, justify | kFlags);
  }

  if ((lvi.state & LVIS_FOCUSED) && focused) DrawFocusRect(hdc, &row);
  if (selected) qvn::SetBkColor(hdc, oldBack);
  qvn::SetTextColor(hdc, oldText);
}

bool CRowListCtrl::OnChildNotify(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (msg == OCM_NOTIFY && lParam) {
    const uint32_t code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == NM_SETFOCUS || code == NM_KILLFOCUS) {
      RepaintSelectedItems();
      if (result) *result = 0;
      return true;
    }
  }
  return CListCtrl::OnChildNotify(msg, wParam, lParam, result);
}

}  // namespace qvn
