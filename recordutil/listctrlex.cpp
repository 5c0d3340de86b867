// The extended list control: whole-row owner drawing with shortened texts,
// selection repaint on focus changes, and sorting by the clicked column.
#include "qvnutl/listctrlex.h"

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qvn/gdi/drawtext.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/imagelist.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"

using namespace qvn;

namespace {

constexpr size_t kTextBuffer = 260;
// More columns than any header holds: a larger index is a caller's error
// and would only grow the array.
constexpr int kMaxColumns = 1 << 16;

// The state every list shares.
struct SortState {
  std::vector<uint32_t> attributes;  // per column: 16, 32, or 0 for none
  // The column's text of each item by its item data. Mapped, so that any
  // item data (a record number, a pointer) costs one entry per item.
  std::map<intptr_t, std::string> texts;
  uint32_t current = 0;
  // Drawing goes through these two buffers and allocates no text.
  char itemText[kTextBuffer] = {};
  char shortText[kTextBuffer] = {};
};

SortState& State() {
  static auto* s = new SortState;
  return *s;
}

void ClearSortState() {
  State().attributes.clear();
  State().texts.clear();
}

int32_t Extent(uint32_t hdc, const char* text, size_t count) {
  SIZE size{};
  GetTextExtentPoint32A(hdc, text, static_cast<int32_t>(count), &size);
  return size.cx;
}

}  // namespace

CListCtrlEx::CListCtrlEx() { ClearSortState(); }

CListCtrlEx::~CListCtrlEx() { ClearSortState(); }

void CListCtrlEx::SetSortAttribute(int column, uint32_t attribute) {
  std::vector<uint32_t>& a = State().attributes;
  if (column == 0) {
    a.push_back(attribute);
    return;
  }
  if (column < 0 || column >= kMaxColumns) return;
  if (a.size() <= static_cast<size_t>(column)) a.resize(static_cast<size_t>(column) + 1, 0);
  a[static_cast<size_t>(column)] = attribute;
}

void CListCtrlEx::DoSortFunc(int column, uint32_t attribute) {
  State().current = attribute;
  l_SortItems(CompareSortText, static_cast<uint32_t>(column));
}

const char* CListCtrlEx::MakeShortString(uint32_t hdc, const char* text, int columnWidth, int offset) {
  static const char kDots[] = "...";
  if (!text) return "";
  const size_t length = strnlen(text, kTextBuffer);
  if (length == 0 || Extent(hdc, text, length) + offset <= columnWidth) return text;
  char* buffer = State().shortText;
  const size_t copied = FitLength(std::string_view(text, length), kTextBuffer);
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  // The dots are measured with their terminating zero, as the lists always have.
  const int32_t dots = Extent(hdc, kDots, sizeof kDots);
  // The cut text and the dots must fit the buffer with their zero.
  size_t n = std::min(copied == 0 ? 0 : copied - 1, kTextBuffer - sizeof kDots);
  while (n > 0 && Extent(hdc, buffer, n) + offset + dots > columnWidth) --n;
  // A double-byte character cut in half is dropped.
  const size_t whole = FitLength(std::string_view(buffer, n), n + 1);
  std::memcpy(buffer + whole, kDots, sizeof kDots);
  return buffer;
}

void CListCtrlEx::RepaintSelectedItems() {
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

int CListCtrlEx::l_SortItems(PFNLVCOMPARE compare, uint32_t column) {
  std::map<intptr_t, std::string>& texts = State().texts;
  // Element 0 stays; the rest is filled anew.
  for (auto it = texts.begin(); it != texts.end();) it = it->first == 0 ? std::next(it) : texts.erase(it);
  const int32_t count = GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    char text[kTextBuffer];
    const int32_t n = GetItemText(i, static_cast<int32_t>(column), text, sizeof text);
    texts[GetItemData(i)] = std::string(text, static_cast<size_t>(n > 0 ? n : 0));
  }
  return static_cast<int>(SendMessage(LVM_SORTITEMS, column, reinterpret_cast<intptr_t>(compare)));
}

int32_t CListCtrlEx::CompareSortText(intptr_t data1, intptr_t data2, intptr_t) {
  const std::map<intptr_t, std::string>& texts = State().texts;
  static const std::string none;
  auto text = [&](intptr_t d) -> const std::string& {
    auto it = texts.find(d);
    return it == texts.end() ? none : it->second;
  };
  const int c = State().current == kAscending ? text(data1).compare(text(data2)) : text(data2).compare(text(data1));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void CListCtrlEx::DrawItem(DRAWITEMSTRUCT* draw) {
  if (!draw || !m_hWnd) return;
  const uint32_t hdc = draw->hDC;
  const auto item = static_cast<int32_t>(draw->itemID);
  SortState& s = State();

  LVITEMA lvi{};
  lvi.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
  lvi.iItem = item;
  lvi.pszText = s.itemText;
  lvi.cchTextMax = sizeof s.itemText;
  lvi.stateMask = 0xFFFF;
  s.itemText[0] = '\0';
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
    const uint32_t brush = CreateSolidBrush(background);
    FillRect(hdc, &row, brush);
    DeleteObject(brush);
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
  const char* text = MakeShortString(hdc, s.itemText, label.right - label.left, 4);
  DcRect r{label.left + 2, label.top, label.right - 2, label.bottom};
  DrawTextA(hdc, text, -1, &r, DT_LEFT | kFlags);

  DcRect column = label;
  LVCOLUMNA lvc{};
  lvc.mask = LVCF_FMT | LVCF_WIDTH;
  for (int32_t c = 1; GetColumn(c, &lvc); ++c) {
    column.left = column.right;
    column.right = column.left + lvc.cx;
    if (GetItemText(item, c, s.itemText, sizeof s.itemText) <= 0) continue;
    const char* shown = MakeShortString(hdc, s.itemText, lvc.cx, 12);
    uint32_t justify = DT_LEFT;
    if (shown == s.itemText) {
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

bool CListCtrlEx::OnChildNotify(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (msg == OCM_NOTIFY && lParam) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    switch (hdr->code) {
      case NM_SETFOCUS: OnSetfocus(hdr, result); return true;
      case NM_KILLFOCUS: OnKillfocus(hdr, result); return true;
      case LVN_COLUMNCLICK: OnColumnclick(hdr, result); return true;
      default: return false;
    }
  }
  return CListCtrl::OnChildNotify(msg, wParam, lParam, result);
}

void CListCtrlEx::OnSetfocus(NMHDR*, intptr_t* result) {
  RepaintSelectedItems();
  if (result) *result = 0;
}

void CListCtrlEx::OnKillfocus(NMHDR* hdr, intptr_t* result) { OnSetfocus(hdr, result); }

void CListCtrlEx::OnColumnclick(NMHDR* hdr, intptr_t* result) {
  WaitCursor wait;
  const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
  std::vector<uint32_t>& attributes = State().attributes;
  if (nm->iSubItem >= 0 && static_cast<size_t>(nm->iSubItem) < attributes.size()) {
    uint32_t& a = attributes[static_cast<size_t>(nm->iSubItem)];
    a = a == kAscending ? kDescending : kAscending;
    State().current = a;
    l_SortItems(CompareSortText, static_cast<uint32_t>(nm->iSubItem));
  }
  State().texts.clear();
  if (result) *result = 0;
}
