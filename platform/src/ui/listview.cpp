// The report list control ("SysListView32") and the CListCtrl wrapper.
// The control is a window of this layer with its own procedure: it keeps
// columns and items, paints through its back buffer (or asks its owner to
// draw each row), and turns mouse and keys into selection changes and
// notifications.
#include "qvn/ui/listview.h"

#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qvn/gdi/drawtext.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/imagelist.h"
#include "qvn/text/text.h"
#include "qvn/ui/input.h"
#include "qvn/ui/paint.h"
#include "ui/window_internal.h"

namespace qvn {

namespace ui {

namespace {

// Row and header heights are fixed pixel counts, independent of the font; all row geometry rests
// on them. With a header and `top` at 1, row 3 begins at 20 + (3 - 1) * 18 = 56.
constexpr int32_t kHeaderHeight = 20;
constexpr int32_t kRowHeight = 18;
// The pointer must move more than this on one axis before a press becomes a drag; a move of
// exactly 4 pixels still counts as a click.
constexpr int32_t kDragDistance = 4;
// With this style the image lists belong to the owner, and WM_DESTROY leaves them alone.
constexpr uint32_t LVS_SHAREIMAGELISTS = 0x0040;

// A column's position in the vector is also its sub-item number. The messages that set `cx` clamp
// it to zero or more, so column edges never run backwards.
struct Column {
  int32_t fmt = LVCFMT_LEFT;
  int32_t cx = 0;
  std::string text;
};

// One row. `image`, `state` and `data` belong to the whole row; only the texts differ by sub-item.
// `data` is the owner's value, handed back in notifications and to the sort comparison.
struct Item {
  std::vector<std::string> texts;  // by sub-item; missing ones are empty
  int32_t image = 0;
  uint32_t state = 0;
  intptr_t data = 0;
  // The shared empty string lets this return a reference for a missing text too. A reference to a
  // real text lasts only until the row's texts or the item vector change.
  const std::string& text(int32_t sub) const {
    static const std::string empty;
    return sub >= 0 && sub < static_cast<int32_t>(texts.size()) ? texts[sub] : empty;
  }
  // Grows the row on demand: setting sub-item 3 on a row with one text resizes to four and leaves
  // 1 and 2 empty. `sub` must not be negative; callers check that first.
  void setText(int32_t sub, std::string t) {
    if (sub >= static_cast<int32_t>(texts.size())) texts.resize(sub + 1);
    texts[sub] = std::move(t);
  }
};

// Everything one list window remembers. The colours are read from the system once, when the state
// is created, and later change only through the colour messages.
struct ListState {
  std::vector<Column> columns;
  std::vector<Item> items;
  COLORREF background = GetSysColor(COLOR_WINDOW);
  COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  COLORREF textBackground = GetSysColor(COLOR_WINDOW);
  // Indexed by the LVSIL_ values. Drawing and row layout use the small and state lists. WM_DESTROY
  // destroys the lists held here unless the style says they are shared.
  uint32_t imageLists[3] = {0, 0, 0};
  // Index of the first row shown. UpdateScroll keeps it in range, so it must run after the item
  // count or the window size changes.
  int32_t top = 0;
  // The press under way: on a header, or on a row that may become a drag.
  int32_t pressedHeader = -1;
  // The row under a left press, or -1. It is cleared when a drag begins, on release and when
  // another window takes the capture.
  int32_t pressedItem = -1;
  DcPoint pressedAt{};
  bool dragStarted = false;
  // Keeps UpdateScroll from running inside itself if setting the scroll bar leads back to it, for
  // example through WM_SIZE.
  bool updatingScroll = false;
};

// The map is never freed, so a widget destroyed late in program exit can still erase its entry.
// The unique_ptr keeps a ListState at one address while the map rehashes.
std::unordered_map<uint32_t, std::unique_ptr<ListState>>& States() {
  static auto* m = new std::unordered_map<uint32_t, std::unique_ptr<ListState>>;
  return *m;
}

// State is made on the first message a window gets. The map is tried before the widget, so an
// existing entry is found without asking whether the widget is still live. The returned pointer
// lasts until the widget's `destroyed` signal erases the entry.
ListState* StateOf(uint32_t hwnd) {
  auto& states = States();
  if (auto it = states.find(hwnd); it != states.end()) return it->second.get();
  QWidget* w = LiveWidget(hwnd);
  if (!w) return nullptr;
  ListState* s = (states[hwnd] = std::make_unique<ListState>()).get();
  QObject::connect(w, &QObject::destroyed, [hwnd] { States().erase(hwnd); });
  return s;
}

// Read from the window on each use instead of being kept, so a style changed at run time takes
// effect with the next message or paint.
uint32_t StyleOf(uint32_t hwnd) { return static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE)); }

int32_t HeaderHeight(uint32_t hwnd) { return (StyleOf(hwnd) & LVS_NOCOLUMNHEADER) ? 0 : kHeaderHeight; }

int32_t ItemCount(const ListState& s) { return static_cast<int32_t>(s.items.size()); }
// Takes the wide type so that a message's wParam is checked before it is narrowed to 32 bits.
bool ValidItem(const ListState& s, intptr_t i) { return i >= 0 && i < ItemCount(s); }

// Sums the widths before `column`: with widths 100, 50 and 80, column 2 starts at 150. The second
// loop test lets a column equal to the count yield the total width, which TotalWidth relies on.
int32_t ColumnLeft(const ListState& s, int32_t column) {
  int32_t x = 0;
  for (int32_t c = 0; c < column && c < static_cast<int32_t>(s.columns.size()); ++c) x += s.columns[c].cx;
  return x;
}

int32_t TotalWidth(const ListState& s) { return ColumnLeft(s, static_cast<int32_t>(s.columns.size())); }

// Counts whole rows only: a client height of 120 under a header gives (120 - 20) / 18 = 5. A very
// low window gives 0, so callers that step by pages raise the result to 1.
int32_t CountPerPage(uint32_t hwnd) {
  DcRect client{};
  GetClientRect(hwnd, &client);
  return std::max(0, (client.bottom - HeaderHeight(hwnd)) / kRowHeight);
}

// No list, or a size that cannot be read, counts as width 0, which makes that part of the row
// vanish from the layout.
int32_t ImageWidth(uint32_t himl) {
  int32_t cx = 0, cy = 0;
  return himl && ImageList_GetIconSize(himl, &cx, &cy) ? cx : 0;
}

// The parts of a row (client coordinates).
DcRect RowRect(uint32_t hwnd, const ListState& s, int32_t item, int32_t code) {
  // Rows above `top` get coordinates above the first visible row; nothing is clipped here.
  const int32_t top = HeaderHeight(hwnd) + (item - s.top) * kRowHeight;
  const DcRect bounds{0, top, TotalWidth(s), top + kRowHeight};
  // From the left come the state image, the small image and the label, which ends with the first
  // column. With two 16-pixel lists and a first column of 100, the icon spans 16 to 32 and the
  // label 32 to 100.
  const int32_t iconLeft = ImageWidth(s.imageLists[LVSIL_STATE]);
  const int32_t iconRight = iconLeft + ImageWidth(s.imageLists[LVSIL_SMALL]);
  const int32_t firstRight = s.columns.empty() ? bounds.right : s.columns[0].cx;
  switch (code) {
    case LVIR_ICON: return {iconLeft, bounds.top, iconRight, bounds.bottom};
    // If the first column is narrower than the images, the label becomes an empty rectangle at
    // their right edge instead of one with its sides swapped.
    case LVIR_LABEL: return {iconRight, bounds.top, std::max(iconRight, firstRight), bounds.bottom};
    // The selection starts after the state image, so a check box or similar mark stays outside the
    // highlight.
    case LVIR_SELECTBOUNDS: return {iconLeft, bounds.top, bounds.right, bounds.bottom};
    default: return bounds;
  }
}

// Sub-item 0 follows the row's own parts, so its bounds are the whole row and not just the first
// column. For other sub-items `code` makes no difference. `sub` must be an existing column.
DcRect SubItemRect(uint32_t hwnd, const ListState& s, int32_t item, int32_t sub, int32_t code) {
  if (sub == 0) return RowRect(hwnd, s, item, code == LVIR_BOUNDS ? LVIR_BOUNDS : code);
  DcRect r = RowRect(hwnd, s, item, LVIR_BOUNDS);
  r.left = ColumnLeft(s, sub);
  r.right = r.left + s.columns[sub].cx;
  return r;
}

// Each column includes its left edge and excludes its right one, so a zero-width column is never
// hit. Points left of the first column or right of the last give -1.
int32_t ColumnAt(const ListState& s, int32_t x) {
  int32_t left = 0;
  for (int32_t c = 0; c < static_cast<int32_t>(s.columns.size()); ++c) {
    if (x >= left && x < left + s.columns[c].cx) return c;
    left += s.columns[c].cx;
  }
  return -1;
}

// Fills `info` and returns the same item index it stores there. The result is -1 for the header,
// for space below the last row and for space beside the columns; `flags` tells these apart.
int32_t HitTest(uint32_t hwnd, const ListState& s, LVHITTESTINFO& info) {
  info.flags = LVHT_NOWHERE;
  info.iItem = -1;
  info.iSubItem = 0;
  const int32_t header = HeaderHeight(hwnd);
  if (info.pt.y < header) {
    info.flags = LVHT_ABOVE;
    return -1;
  }
  // With `top` at 10 and a header, y = 60 gives 10 + (60 - 20) / 18 = row 12.
  const int32_t item = s.top + (info.pt.y - header) / kRowHeight;
  if (item >= ItemCount(s)) {
    info.flags = LVHT_BELOW;
    return -1;
  }
  const int32_t column = ColumnAt(s, info.pt.x);
  // Beside the columns the flags stay LVHT_NOWHERE, so a press there acts like one on empty space.
  if (column < 0) return -1;
  info.iItem = item;
  info.iSubItem = column;
  // Without image lists both icon edges are 0, and the whole first column counts as label.
  const DcRect icon = RowRect(hwnd, s, item, LVIR_ICON);
  if (column == 0 && info.pt.x < icon.left)
    info.flags = LVHT_ONITEMSTATEICON;
  else if (column == 0 && info.pt.x < icon.right)
    info.flags = LVHT_ONITEMICON;
  else
    info.flags = LVHT_ONITEMLABEL;
  return item;
}

// A notification, offered to the control itself first (reflection).
intptr_t SendNotify(uint32_t hwnd, NMHDR& hdr) {
  // The sender fields are filled in here, so callers set only the code. `hdr` may be the head of a
  // larger structure such as NMLISTVIEW, which the receiver reaches by casting the pointer.
  hdr.hwndFrom = hwnd;
  hdr.idFrom = static_cast<uintptr_t>(GetDlgCtrlID(hwnd));
  intptr_t result = 0;
  // A nonzero answer means the control's own procedure took the notification and stored its reply
  // in `result`. ListViewProc itself answers 0, which sends it on to the parent as WM_NOTIFY.
  if (SendMessage(hwnd, OCM_NOTIFY, reinterpret_cast<uintptr_t>(&result), reinterpret_cast<intptr_t>(&hdr)))
    return result;
  const uint32_t target = NotifyTarget(LiveWidget(hwnd));
  return target ? SendMessage(target, WM_NOTIFY, hdr.idFrom, reinterpret_cast<intptr_t>(&hdr)) : 0;
}

intptr_t NotifyList(uint32_t hwnd, uint32_t code, int32_t item, int32_t sub = 0, DcPoint at = {},
                    uint32_t newState = 0, uint32_t oldState = 0) {
  // `lParam` carries the row's data when `item` is a valid index; with -1, used for events on the
  // whole list or on no row, it stays 0.
  NMLISTVIEW nm{};
  nm.hdr.code = code;
  nm.iItem = item;
  nm.iSubItem = sub;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  // The state flag is derived from the two states, so callers that pass neither report no change.
  nm.uChanged = newState != oldState ? LVIF_STATE : 0;
  nm.ptAction = at;
  if (ListState* s = StateOf(hwnd); s && ValidItem(*s, item)) nm.lParam = s->items[item].data;
  return SendNotify(hwnd, nm.hdr);
}

// The rectangle is widened to the client's right edge so that the strip beside the last column is
// repainted too. No erase is asked for, since Paint fills the background.
void InvalidateItem(uint32_t hwnd, const ListState& s, int32_t item) {
  DcRect r = RowRect(hwnd, s, item, LVIR_BOUNDS);
  DcRect client{};
  GetClientRect(hwnd, &client);
  r.right = std::max(r.right, client.right);
  InvalidateRect(hwnd, &r, false);
}

// Changes the bits of `mask` of an item's state; LVN_ITEMCHANGED when they change.
void ChangeState(uint32_t hwnd, ListState& s, int32_t item, uint32_t state, uint32_t mask) {
  // `item` must be valid. Bits outside `mask` survive: with old state 1, state 2 and mask 2 the
  // result is 3.
  Item& it = s.items[item];
  const uint32_t old = it.state;
  const uint32_t now = (old & ~mask) | (state & mask);
  // Silent when nothing changes, so the loops that clear every row notify the owner only about
  // rows that really had the bit.
  if (now == old) return;
  // Stored before the notification goes out, so a handler that asks for the item's state gets the
  // new one.
  it.state = now;
  InvalidateItem(hwnd, s, item);
  NotifyList(hwnd, LVN_ITEMCHANGED, item, 0, {}, now, old);
}

void SetState(uint32_t hwnd, ListState& s, int32_t item, uint32_t state, uint32_t mask) {
  // One focused row at most, and one selected row in a single-selection list.
  const bool single = (StyleOf(hwnd) & LVS_SINGLESEL) != 0;
  // Other rows lose the focus or selection before the target gains it, and the owner hears of the
  // changes in that order. Clearing a bit on the target leaves the other rows untouched.
  for (int32_t i = 0; i < ItemCount(s); ++i) {
    if (i == item) continue;
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) ChangeState(hwnd, s, i, 0, LVIS_FOCUSED);
    if (single && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED)) ChangeState(hwnd, s, i, 0, LVIS_SELECTED);
  }
  ChangeState(hwnd, s, item, state, mask);
}

// Brings `top` into range and then passes range, page and position to the scroll bar. It repaints
// nothing; callers invalidate where needed.
void UpdateScroll(uint32_t hwnd, ListState& s) {
  if (s.updatingScroll) return;
  s.updatingScroll = true;
  const int32_t page = CountPerPage(hwnd);
  // The last allowed top leaves a full page: 100 items with 5 per page stop at 95. A page of 0 is
  // counted as 1, so that `top` still names a row when there are any.
  s.top = std::clamp(s.top, 0, std::max(0, ItemCount(s) - std::max(page, 1)));
  // The range's upper end is inclusive. For 100 items it is 99, and with a page of 5 the bar's
  // last position is 99 - 5 + 1 = 95, the same limit as the clamp.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, ItemCount(s) - 1),
                static_cast<uint32_t>(page), s.top, 0};
  SetScrollInfo(hwnd, SB_VERT, &si, true);
  s.updatingScroll = false;
}

// Any `top` may be passed, even negative or past the end, because UpdateScroll clamps it. The
// comparison comes after that, so scrolling against either end causes no repaint.
void ScrollTo(uint32_t hwnd, ListState& s, int32_t top) {
  const int32_t old = s.top;
  s.top = top;
  UpdateScroll(hwnd, s);
  if (s.top != old) InvalidateRect(hwnd, nullptr, false);
}

// Scrolls as little as possible. With 5 rows per page and `top` at 0, item 7 moves `top` to 3 and
// becomes the last whole row. The result tells whether the item exists, not whether anything
// moved.
bool EnsureVisible(uint32_t hwnd, ListState& s, int32_t item) {
  if (!ValidItem(s, item)) return false;
  const int32_t page = std::max(1, CountPerPage(hwnd));
  if (item < s.top) ScrollTo(hwnd, s, item);
  else if (item >= s.top + page) ScrollTo(hwnd, s, item - page + 1);
  return true;
}

// Returns a copy, so the caller's buffer need not outlive the message.
std::string TextArg(const char* text) {
  // LPSTR_TEXTCALLBACK ((char*)-1) asks the owner for texts, which this
  // control does not do: it stands for an empty text.
  if (!text || text == reinterpret_cast<const char*>(-1)) return {};
  return text;
}

// A null buffer, the callback marker or a size of zero or less leaves the caller's memory
// untouched.
void CopyTextOut(const std::string& text, char* buffer, int32_t size) {
  if (buffer && buffer != reinterpret_cast<char*>(-1) && size > 0) CopyOut(text, buffer, static_cast<size_t>(size));
}

// The shared path for setting a whole item and setting one text. It returns true once item and
// sub-item are accepted, even if `mask` selects nothing that applies.
bool SetItemFields(uint32_t hwnd, ListState& s, int32_t item, const LVITEMA& in) {
  if (!ValidItem(s, item) || in.iSubItem < 0) return false;
  // Sub-item 0 is accepted even before the list has columns; higher ones need a column of that
  // number.
  if (in.iSubItem > 0 && in.iSubItem >= static_cast<int32_t>(s.columns.size())) return false;
  Item& it = s.items[item];
  if (in.mask & LVIF_TEXT) it.setText(in.iSubItem, TextArg(in.pszText));
  // Image, data and state are per row, so they are ignored when the call names a higher sub-item.
  if (in.iSubItem == 0) {
    if (in.mask & LVIF_IMAGE) it.image = in.iImage;
    if (in.mask & LVIF_PARAM) it.data = in.lParam;
    // State goes last because it notifies the owner, who then finds the other fields already
    // stored.
    if (in.mask & LVIF_STATE) SetState(hwnd, s, item, in.state, in.stateMask);
  }
  InvalidateItem(hwnd, s, item);
  return true;
}

// Fills only the fields `mask` asks for. Image, data and state are the row's own whichever
// sub-item is named, and a `stateMask` of 0 yields state 0.
bool GetItemFields(const ListState& s, LVITEMA& out) {
  if (!ValidItem(s, out.iItem) || out.iSubItem < 0) return false;
  const Item& it = s.items[out.iItem];
  if (out.mask & LVIF_TEXT) CopyTextOut(it.text(out.iSubItem), out.pszText, out.cchTextMax);
  if (out.mask & LVIF_IMAGE) out.iImage = it.image;
  if (out.mask & LVIF_PARAM) out.lParam = it.data;
  if (out.mask & LVIF_STATE) out.state = it.state & out.stateMask;
  return true;
}

// A stable merge sort that stays inside the array whatever the comparison
// answers (the caller's function may be inconsistent).
void SortItems(std::vector<Item>& items, PFNLVCOMPARE compare, intptr_t param) {
  // Runs of 1, 2, 4 and so on are merged in pairs into the buffer; five items take three passes.
  // The comparison gets the items' data values, not indexes, and must go by those alone, since
  // texts are being moved while it runs. State travels with each item, so selection and focus stay
  // on the same rows.
  std::vector<Item> buffer(items.size());
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
      // Both ends are clamped, so a last run that is short or has no partner is simply carried
      // over.
      const size_t mid = std::min(lo + width, items.size()), hi = std::min(lo + 2 * width, items.size());
      // The right run's item is taken only when it compares strictly less; equal items keep their
      // order.
      size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi)
        buffer[out++] = compare(items[b].data, items[a].data, param) < 0 ? std::move(items[b++]) : std::move(items[a++]);
      while (a < mid) buffer[out++] = std::move(items[a++]);
      while (b < hi) buffer[out++] = std::move(items[b++]);
    }
    // After a pass every item sits in the buffer and `items` holds moved-from leftovers; the swap
    // makes the merged order current for the next pass or the end.
    items.swap(buffer);
  }
}

uint32_t FontOf(uint32_t hwnd) {
  const auto font = static_cast<uint32_t>(SendMessage(hwnd, WM_GETFONT, 0, 0));
  return font ? font : GetStockObject(DEFAULT_GUI_FONT);
}

// Draws the strip across the full client width, also where no column reaches.
void DrawHeader(uint32_t hdc, uint32_t hwnd, const ListState& s) {
  const int32_t height = HeaderHeight(hwnd);
  if (height == 0) return;
  DcRect client{};
  GetClientRect(hwnd, &client);
  const DcRect all{0, 0, client.right, height};
  FillRect(hdc, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
  const uint32_t pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  const uint32_t oldPen = SelectObject(hdc, pen);
  int32_t left = 0;
  for (const Column& c : s.columns) {
    // The text is inset by 6 on each side: a first column of 100 draws text from 6 to 94 and its
    // separator at x = 99. Columns of 12 pixels or less get no text.
    DcRect text{left + 6, 0, left + c.cx - 6, height};
    const uint32_t align = (c.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                           : (c.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                           : DT_LEFT;
    if (text.right > text.left)
      DrawTextA(hdc, c.text.c_str(), -1, &text, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    left += c.cx;
    MoveToEx(hdc, left - 1, 0, nullptr);
    LineTo(hdc, left - 1, height);
  }
  MoveToEx(hdc, 0, height - 1, nullptr);
  LineTo(hdc, client.right, height - 1);
  // The old pen goes back first, because a pen still selected into a device context must not be
  // deleted.
  SelectObject(hdc, oldPen);
  DeleteObject(pen);
}

// A row as the control draws it when nobody owner-draws it.
void DrawRow(uint32_t hdc, uint32_t hwnd, const ListState& s, int32_t item, bool focused) {
  const Item& it = s.items[item];
  // The highlight needs the window's focus unless LVS_SHOWSELALWAYS is set. This is why a focus
  // change repaints the selected rows.
  const bool selected = (it.state & LVIS_SELECTED) && (focused || (StyleOf(hwnd) & LVS_SHOWSELALWAYS));
  const DcRect row = RowRect(hwnd, s, item, LVIR_SELECTBOUNDS);
  if (selected) FillRect(hdc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : s.text);
  // The state image number sits in bits 12 to 15 and counts from 1, with 0 for none: state 0x2000
  // gives 2 and draws image 1.
  if (const uint32_t states = s.imageLists[LVSIL_STATE]; states && (it.state & LVIS_STATEIMAGEMASK))
    ImageList_Draw(states, static_cast<int32_t>((it.state & LVIS_STATEIMAGEMASK) >> 12) - 1, hdc, 0, row.top,
                   ILD_TRANSPARENT);
  if (const uint32_t small = s.imageLists[LVSIL_SMALL]) {
    const DcRect icon = RowRect(hwnd, s, item, LVIR_ICON);
    // The overlay bits of the item state occupy the same place as those of the draw flags, so they
    // are passed on without shifting.
    ImageList_Draw(small, it.image, hdc, icon.left, icon.top, ILD_TRANSPARENT | (it.state & LVIS_OVERLAYMASK));
  }
  for (int32_t c = 0; c < static_cast<int32_t>(s.columns.size()); ++c) {
    // The first column's text starts after the images; the others use their full column width.
    DcRect r = c == 0 ? RowRect(hwnd, s, item, LVIR_LABEL) : SubItemRect(hwnd, s, item, c, LVIR_BOUNDS);
    r.left += c == 0 ? 2 : 6;
    r.right -= c == 0 ? 2 : 6;
    const int32_t fmt = s.columns[c].fmt & LVCFMT_JUSTIFYMASK;
    const uint32_t align = fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    if (r.right > r.left && !it.text(c).empty())
      DrawTextA(hdc, it.text(c).c_str(), -1, &r, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  // Drawn last, so that the row's images and texts cannot cover the focus frame.
  if ((it.state & LVIS_FOCUSED) && focused) DrawFocusRect(hdc, &row);
}

// Fills the whole client, then draws rows and header over it. That is why WM_ERASEBKGND does
// nothing and invalidations need no erase.
void Paint(uint32_t hwnd, ListState& s) {
  PAINTSTRUCT ps{};
  const uint32_t hdc = BeginPaint(hwnd, &ps);
  if (!hdc) return;
  DcRect client{};
  GetClientRect(hwnd, &client);
  const uint32_t brush = CreateSolidBrush(s.background);
  FillRect(hdc, &client, brush);
  DeleteObject(brush);
  const uint32_t oldFont = SelectObject(hdc, FontOf(hwnd));
  const bool focused = GetFocus() == hwnd;
  const bool ownerDraw = (StyleOf(hwnd) & LVS_OWNERDRAWFIXED) != 0;
  // One row more than a full page, so that a partly visible row at the bottom is drawn too.
  const int32_t last = std::min(ItemCount(s), s.top + CountPerPage(hwnd) + 1);
  for (int32_t i = s.top; i < last; ++i) {
    if (!ownerDraw) {
      DrawRow(hdc, hwnd, s, i, focused);
      continue;
    }
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTVIEW;
    dis.CtlID = static_cast<uint32_t>(GetDlgCtrlID(hwnd));
    dis.itemID = static_cast<uint32_t>(i);
    dis.itemAction = ODA_DRAWENTIRE;
    // The owner is told of a selection even when the list lacks focus, unlike DrawRow, which hides
    // it then. The focus flag does depend on the window's focus.
    dis.itemState = ((s.items[i].state & LVIS_SELECTED) ? ODS_SELECTED : 0) |
                    ((s.items[i].state & LVIS_FOCUSED) && focused ? ODS_FOCUS : 0);
    dis.hwndItem = hwnd;
    dis.hDC = hdc;
    dis.rcItem = RowRect(hwnd, s, i, LVIR_BOUNDS);
    dis.itemData = static_cast<uintptr_t>(s.items[i].data);
    // Saving and restoring the context for each row keeps an owner's changes to fonts, colours or
    // clipping from reaching the next row or the header.
    const int32_t saved = SaveDC(hdc);
    intptr_t result = 0;
    // The control's own procedure is asked first. CListCtrl answers 1 after its DrawItem; a plain
    // control answers 0, and the parent gets WM_DRAWITEM.
    if (!SendMessage(hwnd, OCM_DRAWITEM, reinterpret_cast<uintptr_t>(&result), reinterpret_cast<intptr_t>(&dis))) {
      if (const uint32_t target = NotifyTarget(LiveWidget(hwnd)))
        SendMessage(target, WM_DRAWITEM, dis.CtlID, reinterpret_cast<intptr_t>(&dis));
    }
    RestoreDC(hdc, saved);
  }
  // The header comes after the rows, so it covers anything an owner drew into its strip.
  DrawHeader(hdc, hwnd, s);
  SelectObject(hdc, oldFont);
  EndPaint(hwnd, &ps);
}

// Selection rules shared by mouse and keyboard. A negative `item` means empty space, which clears
// the selection unless `toggle` is set. In a single-selection list `toggle` has no effect on a
// row.
void PressRow(uint32_t hwnd, ListState& s, int32_t item, bool toggle) {
  const bool single = (StyleOf(hwnd) & LVS_SINGLESEL) != 0;
  if (item < 0) {
    if (!toggle)
      for (int32_t i = 0; i < ItemCount(s); ++i) ChangeState(hwnd, s, i, 0, LVIS_SELECTED);
    return;
  }
  if (toggle && !single) {
    // Flips only this row's selection and always gives it the focus: a row both selected and
    // focused ends up focused only. Other rows keep their selection.
    SetState(hwnd, s, item, (s.items[item].state ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return;
  }
  for (int32_t i = 0; i < ItemCount(s); ++i)
    if (i != item) ChangeState(hwnd, s, i, 0, LVIS_SELECTED);
  // The loop has already deselected the other rows; SetState takes the focus away from its former
  // holder.
  SetState(hwnd, s, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

intptr_t MouseMessage(uint32_t hwnd, ListState& s, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  const DcPoint pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  LVHITTESTINFO hit{pt, 0, -1, 0};
  // Tested once, before any scrolling or notification, so every case below works with the row that
  // was under the pointer when the message arrived.
  const int32_t item = HitTest(hwnd, s, hit);
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      SetFocus(hwnd);
      if (hit.flags == LVHT_ABOVE) {
        if (msg == WM_LBUTTONDOWN && !(StyleOf(hwnd) & LVS_NOSORTHEADER)) {
          // A header press is only remembered; the click counts on release. Beside the last column
          // this stores -1, so no click can follow.
          s.pressedHeader = ColumnAt(s, pt.x);
          SetCapture(hwnd);
        }
        return 0;
      }
      // Only the left button honours Ctrl. A right press selects the row by itself, so a menu
      // opened on release acts on the row under the pointer.
      PressRow(hwnd, s, item, msg == WM_LBUTTONDOWN && (wParam & MK_CONTROL));
      if (item >= 0) EnsureVisible(hwnd, s, item);
      if (msg == WM_LBUTTONDOWN && item >= 0) {
        s.pressedItem = item;
        s.pressedAt = pt;
        s.dragStarted = false;
        // With the capture, the moves and the release arrive here even when the pointer leaves the
        // window.
        SetCapture(hwnd);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (s.pressedItem >= 0 && !s.dragStarted && (wParam & MK_LBUTTON) &&
          (std::abs(pt.x - s.pressedAt.x) > kDragDistance || std::abs(pt.y - s.pressedAt.y) > kDragDistance)) {
        s.dragStarted = true;
        // Kept in a local because the field is cleared before the owner is told. The capture is
        // released before LVN_BEGINDRAG, since releasing it afterwards would take it from an owner
        // who had just set it.
        const int32_t dragged = s.pressedItem;
        s.pressedItem = -1;
        // The owner takes the mouse from here.
        if (GetCapture() == hwnd) ReleaseCapture();
        // Reports the point where the button went down, not where the move crossed the threshold.
        NotifyList(hwnd, LVN_BEGINDRAG, dragged, 0, s.pressedAt);
      }
      return 0;
    case WM_LBUTTONUP: {
      // Both are copied and cleared before the capture is released, because losing the capture can
      // bring WM_CAPTURECHANGED, which resets the same fields.
      const int32_t header = s.pressedHeader, pressed = s.pressedItem;
      s.pressedHeader = -1;
      s.pressedItem = -1;
      if (GetCapture() == hwnd) ReleaseCapture();
      if (header >= 0) {
        // A header click needs the release on the column that was pressed. The column travels as
        // the sub-item and the item is -1.
        if (pt.y < HeaderHeight(hwnd) && ColumnAt(s, pt.x) == header) NotifyList(hwnd, LVN_COLUMNCLICK, -1, header);
        return 0;
      }
      // After a drag `pressed` is -1, so a release over a row is no click. A release over empty
      // space is reported with item -1. The item reported is the one under the release.
      if (pressed >= 0 || item < 0) NotifyList(hwnd, NM_CLICK, item, hit.iSubItem, pt);
      return 0;
    }
    case WM_RBUTTONUP: NotifyList(hwnd, NM_RCLICK, item, hit.iSubItem, pt); return 0;
    case WM_LBUTTONDBLCLK:
      // Arrives in place of a second press, so the selection is not touched. Double clicks on
      // empty space are reported with item -1; those on the header are dropped.
      if (hit.flags != LVHT_ABOVE) NotifyList(hwnd, NM_DBLCLK, item, hit.iSubItem, pt);
      return 0;
    default: return 0;
  }
}

intptr_t KeyDown(uint32_t hwnd, ListState& s, uintptr_t key) {
  const int32_t count = ItemCount(s);
  if (count == 0) return 0;
  // Stays -1 when no row has the focus. Up and Down then both land on row 0: max(0, -2) and
  // min(count - 1, 0).
  int32_t focused = -1;
  for (int32_t i = 0; i < count; ++i)
    if (s.items[i].state & LVIS_FOCUSED) focused = i;
  int32_t next = focused;
  const int32_t page = std::max(1, CountPerPage(hwnd));
  switch (key) {
    case VK_UP: next = std::max(0, focused - 1); break;
    case VK_DOWN: next = std::min(count - 1, focused + 1); break;
    case VK_PRIOR: next = std::max(0, focused - page); break;
    case VK_NEXT: next = std::min(count - 1, focused + page); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = count - 1; break;
    default: return 0;
  }
  if (next < 0) next = 0;
  // Keys move focus and selection together, so a multiple selection shrinks to the new row.
  PressRow(hwnd, s, next, false);
  EnsureVisible(hwnd, s, next);
  return 0;
}

// Works out a wished-for top without range checks and leaves the clamping to ScrollTo. SB_BOTTOM
// can therefore pass the item count and end on the last full page.
intptr_t ScrollMessage(uint32_t hwnd, ListState& s, uintptr_t wParam) {
  const int32_t page = std::max(1, CountPerPage(hwnd));
  int32_t top = s.top;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= page; break;
    case SB_PAGEDOWN: top += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: top = HIWORD(wParam); break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = ItemCount(s); break;
    default: return 0;
  }
  ScrollTo(hwnd, s, top);
  return 0;
}

intptr_t ColumnMessage(uint32_t hwnd, ListState& s, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // Signed, so that a wParam made from -1 is seen as negative and refused.
  const auto index = static_cast<intptr_t>(wParam);
  const int32_t count = static_cast<int32_t>(s.columns.size());
  switch (msg) {
    case LVM_INSERTCOLUMNA: {
      const auto* in = reinterpret_cast<const LVCOLUMNA*>(lParam);
      if (!in || index < 0) return -1;
      // An index past the end appends; the reply is the position actually used.
      const int32_t at = static_cast<int32_t>(std::min<intptr_t>(index, count));
      Column c;
      if (in->mask & LVCF_FMT) c.fmt = in->fmt;
      if (in->mask & LVCF_WIDTH) c.cx = std::max(0, in->cx);
      if (in->mask & LVCF_TEXT) c.text = TextArg(in->pszText);
      s.columns.insert(s.columns.begin() + at, std::move(c));
      // Texts move along with their columns: inserting at 1 turns a, b, c into a, empty, b, c.
      // Shorter rows need nothing, as missing texts read as empty. An insert at 0 leaves the texts
      // alone, so the rows' first text shows under the new first column.
      for (Item& it : s.items)
        if (at > 0 && static_cast<int32_t>(it.texts.size()) > at) it.texts.insert(it.texts.begin() + at, std::string());
      InvalidateRect(hwnd, nullptr, false);
      return at;
    }
    case LVM_DELETECOLUMN:
      if (index < 0 || index >= count) return 0;
      s.columns.erase(s.columns.begin() + index);
      // Here column 0 is no exception: its text goes and the next one becomes the row's first.
      for (Item& it : s.items)
        if (static_cast<intptr_t>(it.texts.size()) > index) it.texts.erase(it.texts.begin() + index);
      InvalidateRect(hwnd, nullptr, false);
      return 1;
    case LVM_GETCOLUMNA: {
      auto* out = reinterpret_cast<LVCOLUMNA*>(lParam);
      if (!out || index < 0 || index >= count) return 0;
      const Column& c = s.columns[index];
      if (out->mask & LVCF_FMT) out->fmt = c.fmt;
      if (out->mask & LVCF_WIDTH) out->cx = c.cx;
      if (out->mask & LVCF_TEXT) CopyTextOut(c.text, out->pszText, out->cchTextMax);
      if (out->mask & LVCF_SUBITEM) out->iSubItem = static_cast<int32_t>(index);
      return 1;
    }
    case LVM_SETCOLUMNA: {
      const auto* in = reinterpret_cast<const LVCOLUMNA*>(lParam);
      if (!in || index < 0 || index >= count) return 0;
      Column& c = s.columns[index];
      if (in->mask & LVCF_FMT) c.fmt = in->fmt;
      if (in->mask & LVCF_WIDTH) c.cx = std::max(0, in->cx);
      if (in->mask & LVCF_TEXT) c.text = TextArg(in->pszText);
      InvalidateRect(hwnd, nullptr, false);
      return 1;
    }
    case LVM_GETCOLUMNWIDTH: return index >= 0 && index < count ? s.columns[index].cx : 0;
    case LVM_SETCOLUMNWIDTH:
      if (index < 0 || index >= count) return 0;
      // The width is the low word read as a signed number, so -1 arrives as 0xFFFF, reads as -1
      // again and is stored as 0.
      s.columns[index].cx = std::max<int32_t>(0, static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
      InvalidateRect(hwnd, nullptr, false);
      return 1;
    default: return 0;
  }
}

intptr_t ItemMessage(uint32_t hwnd, ListState& s, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  const auto index = static_cast<intptr_t>(wParam);
  switch (msg) {
    case LVM_GETITEMCOUNT: return ItemCount(s);
    case LVM_INSERTITEMA: {
      const auto* in = reinterpret_cast<const LVITEMA*>(lParam);
      if (!in || in->iItem < 0 || in->iSubItem != 0) return -1;
      // An index past the end appends, and the caller learns the real position from the reply.
      const int32_t at = std::min(in->iItem, ItemCount(s));
      Item it;
      if (in->mask & LVIF_TEXT) it.setText(0, TextArg(in->pszText));
      if (in->mask & LVIF_IMAGE) it.image = in->iImage;
      if (in->mask & LVIF_PARAM) it.data = in->lParam;
      s.items.insert(s.items.begin() + at, std::move(it));
      // Set after the insertion and through SetState, so the new row follows the focus and
      // single-selection rules and the owner is notified.
      if (in->mask & LVIF_STATE) SetState(hwnd, s, at, in->state, in->stateMask);
      UpdateScroll(hwnd, s);
      InvalidateRect(hwnd, nullptr, false);
      return at;
    }
    case LVM_DELETEITEM:
      if (!ValidItem(s, index)) return 0;
      // Sent while the row still exists, so the owner can read its data and release what it points
      // to.
      NotifyList(hwnd, LVN_DELETEITEM, static_cast<int32_t>(index));
      if (!ValidItem(s, index)) return 0;  // the owner changed the list meanwhile
      s.items.erase(s.items.begin() + index);
      UpdateScroll(hwnd, s);
      InvalidateRect(hwnd, nullptr, false);
      return 1;
    case LVM_DELETEALLITEMS:
      // One notification for the whole list, with no LVN_DELETEITEM per row. An owner that frees
      // row data must do it here, while the items are still present.
      NotifyList(hwnd, LVN_DELETEALLITEMS, -1);
      s.items.clear();
      s.top = 0;
      UpdateScroll(hwnd, s);
      InvalidateRect(hwnd, nullptr, false);
      return 1;
    case LVM_GETITEMA: {
      auto* out = reinterpret_cast<LVITEMA*>(lParam);
      return out && GetItemFields(s, *out) ? 1 : 0;
    }
    case LVM_SETITEMA: {
      const auto* in = reinterpret_cast<const LVITEMA*>(lParam);
      return in && SetItemFields(hwnd, s, in->iItem, *in) ? 1 : 0;
    }
    case LVM_GETITEMTEXTA: {
      auto* out = reinterpret_cast<LVITEMA*>(lParam);
      // A missing item or buffer gives length 0. The item comes from wParam, while the sub-item
      // comes from the structure.
      if (!out || !ValidItem(s, index) || !out->pszText || out->cchTextMax <= 0) return 0;
      return CopyOut(s.items[index].text(out->iSubItem), out->pszText, static_cast<size_t>(out->cchTextMax));
    }
    case LVM_SETITEMTEXTA: {
      const auto* in = reinterpret_cast<const LVITEMA*>(lParam);
      if (!in) return 0;
      // Works on a copy, because the caller's structure is read-only and its `mask` need not be
      // set for this message.
      LVITEMA t = *in;
      t.mask = LVIF_TEXT;
      return SetItemFields(hwnd, s, static_cast<int32_t>(index), t) ? 1 : 0;
    }
    case LVM_SETITEMSTATE: {
      const auto* in = reinterpret_cast<const LVITEMA*>(lParam);
      if (!in) return 0;
      if (index == -1) {
        // Index -1 means every row. The focus bit is taken out of the mask, since no more than one
        // row may hold it.
        for (int32_t i = 0; i < ItemCount(s); ++i) ChangeState(hwnd, s, i, in->state, in->stateMask & ~LVIS_FOCUSED);
        return 1;
      }
      if (!ValidItem(s, index)) return 0;
      SetState(hwnd, s, static_cast<int32_t>(index), in->state, in->stateMask);
      return 1;
    }
    case LVM_GETITEMSTATE: return ValidItem(s, index) ? s.items[index].state & static_cast<uint32_t>(lParam) : 0;
    case LVM_GETNEXTITEM: {
      // The search starts after `index`, or at row 0 for a negative one. With both flags a row
      // must have both bits, and with neither the next row matches. Other flags are ignored.
      const uint32_t want = static_cast<uint32_t>(lParam) & (LVNI_FOCUSED | LVNI_SELECTED);
      for (intptr_t i = index < 0 ? 0 : index + 1; i < ItemCount(s); ++i) {
        const uint32_t st = s.items[i].state;
        if ((want & LVNI_FOCUSED) && !(st & LVIS_FOCUSED)) continue;
        if ((want & LVNI_SELECTED) && !(st & LVIS_SELECTED)) continue;
        return i;
      }
      return -1;
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s.items.begin(), s.items.end(), [](const Item& it) { return it.state & LVIS_SELECTED; });
    case LVM_SORTITEMS: {
      auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
      if (!compare) return 0;
      // Sorting changes row positions only; it sends no notification and leaves `top` where it is.
      SortItems(s.items, compare, static_cast<intptr_t>(wParam));
      InvalidateRect(hwnd, nullptr, false);
      return 1;
    }
    default: return 0;
  }
}

intptr_t ViewMessage(uint32_t hwnd, ListState& s, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  const auto index = static_cast<intptr_t>(wParam);
  switch (msg) {
    case LVM_GETITEMRECT: {
      // The caller passes the LVIR_ code in `left`; it is read before the result overwrites the
      // rectangle.
      auto* r = reinterpret_cast<DcRect*>(lParam);
      if (!r || !ValidItem(s, index)) return 0;
      *r = RowRect(hwnd, s, static_cast<int32_t>(index), r->left);
      return 1;
    }
    case LVM_GETSUBITEMRECT: {
      // Input and output share the rectangle: `top` holds the sub-item and `left` the LVIR_ code.
      auto* r = reinterpret_cast<DcRect*>(lParam);
      if (!r || !ValidItem(s, index) || r->top < 0 || r->top >= static_cast<int32_t>(s.columns.size())) return 0;
      *r = SubItemRect(hwnd, s, static_cast<int32_t>(index), r->top, r->left);
      return 1;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      return info ? HitTest(hwnd, s, *info) : -1;
    }
    // lParam is not looked at: a partly visible row is always brought fully into view.
    case LVM_ENSUREVISIBLE: return EnsureVisible(hwnd, s, static_cast<int32_t>(index)) ? 1 : 0;
    // The distance is in pixels but the list moves by whole rows: 40 gives 40 / 18 = 2 rows, and
    // less than 18 moves nothing.
    case LVM_SCROLL: ScrollTo(hwnd, s, s.top + static_cast<int32_t>(lParam) / kRowHeight); return 1;
    case LVM_GETTOPINDEX: return s.top;
    case LVM_GETCOUNTPERPAGE: return CountPerPage(hwnd);
    case LVM_REDRAWITEMS:
      // Both ends are included; a range reaching outside the list is cut to the existing rows.
      for (intptr_t i = std::max<intptr_t>(0, index); i <= lParam && i < ItemCount(s); ++i)
        InvalidateItem(hwnd, s, static_cast<int32_t>(i));
      return 1;
    case LVM_GETBKCOLOR: return s.background;
    case LVM_SETBKCOLOR: s.background = static_cast<COLORREF>(lParam); InvalidateRect(hwnd, nullptr, true); return 1;
    case LVM_GETTEXTCOLOR: return s.text;
    case LVM_SETTEXTCOLOR: s.text = static_cast<COLORREF>(lParam); InvalidateRect(hwnd, nullptr, false); return 1;
    case LVM_GETTEXTBKCOLOR: return s.textBackground;
    // Stored and reported only. DrawRow writes its text transparently, so this colour changes
    // nothing on screen and needs no repaint.
    case LVM_SETTEXTBKCOLOR: s.textBackground = static_cast<COLORREF>(lParam); return 1;
    case LVM_GETIMAGELIST: return index >= 0 && index < 3 ? s.imageLists[index] : 0;
    case LVM_SETIMAGELIST: {
      if (index < 0 || index >= 3) return 0;
      // The former list is handed back and not destroyed; from here on it is the caller's to
      // release.
      const uint32_t old = s.imageLists[index];
      s.imageLists[index] = static_cast<uint32_t>(lParam);
      InvalidateRect(hwnd, nullptr, false);
      return old;
    }
    default: return 0;
  }
}

// Sorts messages to the handlers above. A window without a live widget or state gets 0 for
// everything.
intptr_t ListViewProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  ListState* s = StateOf(hwnd);
  if (!s) return 0;
  // The background colour and image list messages have numbers below this range, so the second
  // switch handles them. Unlisted messages inside the range end in ItemMessage, which answers 0
  // for unknown ones.
  if (msg >= LVM_GETITEMCOUNT && msg <= LVM_SUBITEMHITTEST) {
    switch (msg) {
      case LVM_INSERTCOLUMNA:
      case LVM_DELETECOLUMN:
      case LVM_GETCOLUMNA:
      case LVM_SETCOLUMNA:
      case LVM_GETCOLUMNWIDTH:
      case LVM_SETCOLUMNWIDTH: return ColumnMessage(hwnd, *s, msg, wParam, lParam);
      case LVM_GETITEMRECT:
      case LVM_GETSUBITEMRECT:
      case LVM_HITTEST:
      case LVM_SUBITEMHITTEST:
      case LVM_ENSUREVISIBLE:
      case LVM_SCROLL:
      case LVM_GETTOPINDEX:
      case LVM_GETCOUNTPERPAGE:
      case LVM_REDRAWITEMS:
      case LVM_GETTEXTCOLOR:
      case LVM_SETTEXTCOLOR:
      case LVM_GETTEXTBKCOLOR:
      case LVM_SETTEXTBKCOLOR: return ViewMessage(hwnd, *s, msg, wParam, lParam);
      default: return ItemMessage(hwnd, *s, msg, wParam, lParam);
    }
  }
  switch (msg) {
    case LVM_GETBKCOLOR:
    case LVM_SETBKCOLOR:
    case LVM_GETIMAGELIST:
    case LVM_SETIMAGELIST: return ViewMessage(hwnd, *s, msg, wParam, lParam);
    case WM_PAINT: Paint(hwnd, *s); return 0;
    case WM_ERASEBKGND: return 1;  // the paint fills the background
    // A new height changes the page, so `top` may have to move back to keep the last page full.
    case WM_SIZE: UpdateScroll(hwnd, *s); InvalidateRect(hwnd, nullptr, false); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // Highlight and focus frame depend on the window's focus, so the rows that show either must
      // be redrawn.
      for (int32_t i = 0; i < ItemCount(*s); ++i)
        if (s->items[i].state & (LVIS_SELECTED | LVIS_FOCUSED)) InvalidateItem(hwnd, *s, i);
      NMHDR hdr{0, 0, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS};
      SendNotify(hwnd, hdr);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK: return MouseMessage(hwnd, *s, msg, wParam, lParam);
    case WM_CAPTURECHANGED:
      // Another window took the mouse, so the press is dropped and a later release cannot count as
      // its click. Taking the capture for this window itself changes nothing.
      if (static_cast<uint32_t>(lParam) != hwnd) s->pressedHeader = s->pressedItem = -1;
      return 0;
    case WM_KEYDOWN: return KeyDown(hwnd, *s, wParam);
    case WM_VSCROLL: return ScrollMessage(hwnd, *s, wParam);
    case WM_MOUSEWHEEL:
      // A notch is 120 and moves three rows; turning away from the user is positive and scrolls
      // up. The division comes first, so a message of less than one notch scrolls nothing.
      ScrollTo(hwnd, *s, s->top - static_cast<int16_t>(HIWORD(wParam)) / 120 * 3);
      return 0;
    case OCM_NOTIFY:
    case OCM_DRAWITEM: return 0;  // nobody took it: the parent gets it
    case WM_DESTROY:
      // Each handle is set to 0 as its list is destroyed, so nothing that runs later in the
      // teardown can use or destroy it again.
      if (!(StyleOf(hwnd) & LVS_SHAREIMAGELISTS))
        for (uint32_t& list : s->imageLists)
          if (list) ImageList_Destroy(std::exchange(list, 0));
      return DefWindowProc(hwnd, msg, wParam, lParam);
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

// Fills in the class and makes only the widget; the list state appears with the first message.
// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK, and StrongFocus lets both Tab and clicks give the
// list the focus.
QWidget* CreateReportList(QWidget* parent, WindowClass& cls) {
  cls = WindowClass{ListViewProc, CS_DBLCLKS, 0, 0};
  auto* w = new PlatformWindow(parent);
  w->setFocusPolicy(Qt::StrongFocus);
  return w;
}

}  // namespace ui

// The wrapper -------------------------------------------------------------

struct CListCtrl::Link {
  // The procedure found when the wrapper attached. It handles what the wrapper does not and is put
  // back on detaching.
  qvn::WindowProc previous;
};

CListCtrl::CListCtrl() = default;

CListCtrl::~CListCtrl() {
  // Only a window made by Create is destroyed; an attached one lives on. Detaching comes first so
  // that the messages of the destruction do not call into a half-destroyed object. The handle is
  // saved because detaching clears it.
  if (m_hWnd && owned_) {
    const uint32_t h = m_hWnd;
    UnsubclassWindow();
    DestroyWindow(h);
  } else {
    UnsubclassWindow();
  }
  delete link_;
}

// Fails if a window is already attached. Messages sent during the creation itself reach only the
// control's procedure, since the wrapper attaches afterwards.
bool CListCtrl::Create(uint32_t style, const DcRect& rect, uint32_t parent, uint32_t id) {
  if (m_hWnd) return false;
  const uint32_t h = CreateWindowExA(0, WC_LISTVIEWA, "", style | WS_CHILD, rect.left, rect.top,
                                     rect.right - rect.left, rect.bottom - rect.top, parent, id);
  if (!h) return false;
  if (!SubclassWindow(h)) {
    DestroyWindow(h);
    return false;
  }
  // Set only after attaching has succeeded; from here the destructor destroys the window.
  owned_ = true;
  return true;
}

bool CListCtrl::SubclassWindow(uint32_t hwnd) {
  if (m_hWnd || !IsWindow(hwnd)) return false;
  if (!link_) link_ = new Link;
  // Set before the procedure is installed, because a message arriving through it needs the handle
  // at once. The procedure keeps `this`, so the object must stay at its address while attached.
  m_hWnd = hwnd;
  link_->previous = SetWindowProc(hwnd, [this](uint32_t, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Remembered because a handler may detach this object or attach it to another window; the
    // handle is then no longer the one to clear. It is cleared only after WindowProc, which still
    // needs it to pass WM_DESTROY on.
    const uint32_t self = m_hWnd;
    const intptr_t result = WindowProc(msg, wParam, lParam);
    // The window is gone: this object no longer stands for it.
    if (msg == WM_DESTROY && self == m_hWnd) m_hWnd = 0;
    return result;
  });
  return true;
}

bool CListCtrl::SubclassDlgItem(uint32_t id, uint32_t parent) {
  return SubclassWindow(GetDlgItem(parent, static_cast<int32_t>(id)));
}

// Gives the window its former procedure back if it still exists, and returns the handle. Ownership
// is dropped too, so the caller becomes responsible for a window made by Create.
uint32_t CListCtrl::UnsubclassWindow() {
  const uint32_t h = m_hWnd;
  if (h && link_ && IsWindow(h)) SetWindowProc(h, link_->previous);
  m_hWnd = 0;
  owned_ = false;
  return h;
}

// Without a window every call answers 0, so the wrapper's methods need no check of their own.
intptr_t CListCtrl::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) const {
  return m_hWnd ? qvn::SendMessage(m_hWnd, msg, wParam, lParam) : 0;
}

// Reflected messages are offered to OnChildNotify first. Answering 1 tells the control they were
// taken and keeps them from the parent; if declined, they run down to the control's procedure,
// whose 0 sends them on.
intptr_t CListCtrl::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == OCM_NOTIFY || msg == OCM_DRAWITEM) {
    intptr_t result = 0;
    if (OnChildNotify(msg, wParam, lParam, &result)) {
      // Only OCM_NOTIFY returns a reply through wParam; for drawing, the 1 alone is enough.
      if (msg == OCM_NOTIFY && wParam) *reinterpret_cast<intptr_t*>(wParam) = result;
      return 1;
    }
  }
  return DefWindowProc(msg, wParam, lParam);
}

// Drawing requests are always taken here, so the parent of a wrapped list gets no WM_DRAWITEM
// unless a subclass changes this. Notifications are declined and reach the parent.
bool CListCtrl::OnChildNotify(uint32_t msg, uintptr_t, intptr_t lParam, intptr_t*) {
  if (msg != OCM_DRAWITEM || !lParam) return false;
  DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
  return true;
}

// Does nothing, so an owner-drawn list shows bare background until a subclass overrides it.
void CListCtrl::DrawItem(DRAWITEMSTRUCT*) {}

intptr_t CListCtrl::DefWindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!m_hWnd) return 0;
  // Goes through the procedure found on attaching; calling the general default directly would
  // bypass the list control's own behaviour.
  if (link_ && link_->previous) return CallWindowProc(link_->previous, m_hWnd, msg, wParam, lParam);
  return qvn::DefWindowProc(m_hWnd, msg, wParam, lParam);
}

int32_t CListCtrl::InsertColumn(int32_t column, const char* headingSjis, int32_t format, int32_t width,
                                int32_t subItem) {
  LVCOLUMNA c{LVCF_TEXT | LVCF_FMT, format, 0, const_cast<char*>(headingSjis ? headingSjis : ""), 0, 0};
  // -1 leaves the field out of the mask, and the new column then gets width 0.
  if (width != -1) {
    c.mask |= LVCF_WIDTH;
    c.cx = width;
  }
  // The control does not read this on insertion: a column's sub-item number is its position.
  if (subItem != -1) {
    c.mask |= LVCF_SUBITEM;
    c.iSubItem = subItem;
  }
  return static_cast<int32_t>(SendMessage(LVM_INSERTCOLUMNA, static_cast<uintptr_t>(column), reinterpret_cast<intptr_t>(&c)));
}

bool CListCtrl::DeleteColumn(int32_t column) { return SendMessage(LVM_DELETECOLUMN, static_cast<uintptr_t>(column)) != 0; }

bool CListCtrl::GetColumn(int32_t column, LVCOLUMNA* info) const {
  return SendMessage(LVM_GETCOLUMNA, static_cast<uintptr_t>(column), reinterpret_cast<intptr_t>(info)) != 0;
}

int32_t CListCtrl::GetColumnWidth(int32_t column) const {
  return static_cast<int32_t>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<uintptr_t>(column)));
}

bool CListCtrl::SetColumnWidth(int32_t column, int32_t width) {
  // Only 16 bits of the width travel, and the control reads them as signed, so values above 32767
  // arrive as negative and become 0.
  return SendMessage(LVM_SETCOLUMNWIDTH, static_cast<uintptr_t>(column),
                     MAKELPARAM(static_cast<uint16_t>(width), 0)) != 0;
}

int32_t CListCtrl::GetItemCount() const { return static_cast<int32_t>(SendMessage(LVM_GETITEMCOUNT)); }

int32_t CListCtrl::InsertItem(int32_t item, const char* textSjis, int32_t image) {
  LVITEMA it{};
  // An image of -1 is left out of the mask, and the row keeps the default image 0.
  it.mask = LVIF_TEXT | (image != -1 ? LVIF_IMAGE : 0);
  it.iItem = item;
  it.pszText = const_cast<char*>(textSjis ? textSjis : "");
  it.iImage = image;
  return InsertItem(&it);
}

int32_t CListCtrl::InsertItem(const LVITEMA* item) {
  return static_cast<int32_t>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<intptr_t>(item)));
}

bool CListCtrl::DeleteItem(int32_t item) { return SendMessage(LVM_DELETEITEM, static_cast<uintptr_t>(item)) != 0; }
bool CListCtrl::DeleteAllItems() { return SendMessage(LVM_DELETEALLITEMS) != 0; }

bool CListCtrl::GetItem(LVITEMA* item) const {
  return SendMessage(LVM_GETITEMA, 0, reinterpret_cast<intptr_t>(item)) != 0;
}

bool CListCtrl::SetItem(const LVITEMA* item) {
  return SendMessage(LVM_SETITEMA, 0, reinterpret_cast<intptr_t>(item)) != 0;
}

std::string CListCtrl::GetItemText(int32_t item, int32_t subItem) const {
  // Texts are cut at the platform's limit of an item text.
  char buffer[1024];
  // Built from the returned length, so the text is not searched for its end.
  return std::string(buffer, static_cast<size_t>(GetItemText(item, subItem, buffer, sizeof buffer)));
}

int32_t CListCtrl::GetItemText(int32_t item, int32_t subItem, char* buffer, int32_t size) const {
  if (!buffer || size <= 0) return 0;
  // Ended before the message is sent, so a failed call leaves an empty string rather than old
  // contents.
  buffer[0] = '\0';
  LVITEMA it{};
  it.iSubItem = subItem;
  it.pszText = buffer;
  it.cchTextMax = size;
  return static_cast<int32_t>(SendMessage(LVM_GETITEMTEXTA, static_cast<uintptr_t>(item), reinterpret_cast<intptr_t>(&it)));
}

bool CListCtrl::SetItemText(int32_t item, int32_t subItem, const char* textSjis) {
  LVITEMA it{};
  it.iSubItem = subItem;
  // Null stores an empty text, which clears the cell.
  it.pszText = const_cast<char*>(textSjis ? textSjis : "");
  return SendMessage(LVM_SETITEMTEXTA, static_cast<uintptr_t>(item), reinterpret_cast<intptr_t>(&it)) != 0;
}

intptr_t CListCtrl::GetItemData(int32_t item) const {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  // A missing item also gives 0, so a stored 0 cannot be told from a failure here.
  return GetItem(&it) ? it.lParam : 0;
}

bool CListCtrl::SetItemData(int32_t item, intptr_t data) {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  it.lParam = data;
  return SetItem(&it);
}

uint32_t CListCtrl::GetItemState(int32_t item, uint32_t mask) const {
  return static_cast<uint32_t>(SendMessage(LVM_GETITEMSTATE, static_cast<uintptr_t>(item), static_cast<intptr_t>(mask)));
}

bool CListCtrl::SetItemState(int32_t item, uint32_t state, uint32_t mask) {
  LVITEMA it{};
  it.state = state;
  it.stateMask = mask;
  // An item of -1 widens to a wParam that the control reads as -1 again, which applies the change
  // to all rows except for the focus bit.
  return SendMessage(LVM_SETITEMSTATE, static_cast<uintptr_t>(item), reinterpret_cast<intptr_t>(&it)) != 0;
}

// Start with -1 and pass each result back in to walk the matching rows; -1 ends the walk.
int32_t CListCtrl::GetNextItem(int32_t item, uint32_t flags) const {
  return static_cast<int32_t>(SendMessage(LVM_GETNEXTITEM, static_cast<uintptr_t>(item), static_cast<intptr_t>(flags)));
}

uint32_t CListCtrl::GetSelectedCount() const { return static_cast<uint32_t>(SendMessage(LVM_GETSELECTEDCOUNT)); }

bool CListCtrl::GetItemRect(int32_t item, DcRect* rect, int32_t code) const {
  if (!rect) return false;
  // The code travels in the rectangle itself, so after a failure `left` holds the code and not a
  // coordinate.
  rect->left = code;
  return SendMessage(LVM_GETITEMRECT, static_cast<uintptr_t>(item), reinterpret_cast<intptr_t>(rect)) != 0;
}

bool CListCtrl::GetSubItemRect(int32_t item, int32_t subItem, int32_t code, DcRect* rect) const {
  if (!rect) return false;
  rect->left = code;
  rect->top = subItem;
  return SendMessage(LVM_GETSUBITEMRECT, static_cast<uintptr_t>(item), reinterpret_cast<intptr_t>(rect)) != 0;
}

int32_t CListCtrl::HitTest(LVHITTESTINFO* info) const {
  return static_cast<int32_t>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<intptr_t>(info)));
}

int32_t CListCtrl::HitTest(DcPoint point, uint32_t* flags) const {
  LVHITTESTINFO info{point, 0, -1, 0};
  const int32_t item = HitTest(&info);
  // Filled in for misses too; with a result of -1 the flags tell header, space below the rows and
  // space beside the columns apart.
  if (flags) *flags = info.flags;
  return item;
}

bool CListCtrl::EnsureVisible(int32_t item, bool partialOk) {
  return SendMessage(LVM_ENSUREVISIBLE, static_cast<uintptr_t>(item), partialOk ? 1 : 0) != 0;
}

int32_t CListCtrl::GetTopIndex() const { return static_cast<int32_t>(SendMessage(LVM_GETTOPINDEX)); }
int32_t CListCtrl::GetCountPerPage() const { return static_cast<int32_t>(SendMessage(LVM_GETCOUNTPERPAGE)); }

bool CListCtrl::RedrawItems(int32_t first, int32_t last) {
  return SendMessage(LVM_REDRAWITEMS, static_cast<uintptr_t>(first), last) != 0;
}

bool CListCtrl::SortItems(PFNLVCOMPARE compare, uintptr_t data) {
  // `data` reaches the comparison unchanged as its third argument.
  return SendMessage(LVM_SORTITEMS, data, reinterpret_cast<intptr_t>(compare)) != 0;
}

COLORREF CListCtrl::GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
bool CListCtrl::SetBkColor(COLORREF color) { return SendMessage(LVM_SETBKCOLOR, 0, color) != 0; }
COLORREF CListCtrl::GetTextColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }
bool CListCtrl::SetTextColor(COLORREF color) { return SendMessage(LVM_SETTEXTCOLOR, 0, color) != 0; }

uint32_t CListCtrl::GetImageList(int32_t kind) const {
  return static_cast<uint32_t>(SendMessage(LVM_GETIMAGELIST, static_cast<uintptr_t>(kind)));
}

// Returns the former list for the caller to release. The new one is destroyed with the window
// unless the list has LVS_SHAREIMAGELISTS.
uint32_t CListCtrl::SetImageList(uint32_t himl, int32_t kind) {
  return static_cast<uint32_t>(SendMessage(LVM_SETIMAGELIST, static_cast<uintptr_t>(kind), himl));
}

}  // namespace qvn
