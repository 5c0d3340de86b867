// The extended list control: the platform's whole-row owner drawing, and
// sorting by the clicked column.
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

// Size of the stack buffer that l_SortItems reads each cell into; rows that differ only past what
// fits compare as equal.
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
  // CompareSortText takes the direction from here, because its third argument carries the column.
  // Any value but kAscending sorts descending.
  uint32_t current = 0;
};

// Allocated once and never freed, so a list destroyed during program exit can still clear it.
SortState& State() {
  static auto* s = new SortState;
  return *s;
}

void ClearSortState() {
  State().attributes.clear();
  State().texts.clear();
}

}  // namespace

CListCtrlEx::CListCtrlEx() { ClearSortState(); }

CListCtrlEx::~CListCtrlEx() { ClearSortState(); }

// Column 0 appends instead of assigning, so it has to be set first, while the array is empty.
// Setting 0 and then 2 gives three entries, with column 1 left at 0.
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

// Leaves the column's stored attribute alone, so the next header click toggles from that and not
// from the direction given here.
void CListCtrlEx::DoSortFunc(int column, uint32_t attribute) {
  State().current = attribute;
  l_SortItems(CompareSortText, static_cast<uint32_t>(column));
}

const char* CListCtrlEx::MakeShortString(uint32_t hdc, const char* text, int columnWidth, int offset) {
  return CRowListCtrl::MakeShortString(hdc, text, columnWidth, offset);
}

void CListCtrlEx::RepaintSelectedItems() { CRowListCtrl::RepaintSelectedItems(); }

// The control hands the comparator item data, not row numbers, so the column's texts are first
// gathered under that key. Items with equal data share one entry: the last row's text wins and
// they compare as equal.
int CListCtrlEx::l_SortItems(PFNLVCOMPARE compare, uint32_t column) {
  std::map<intptr_t, std::string>& texts = State().texts;
  // Element 0 stays; the rest is filled anew.
  for (auto it = texts.begin(); it != texts.end();) it = it->first == 0 ? std::next(it) : texts.erase(it);
  const int32_t count = GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    char text[kTextBuffer];
    const int32_t n = GetItemText(i, static_cast<int32_t>(column), text, sizeof text);
    // A negative or zero length is stored as an empty text.
    texts[GetItemData(i)] = std::string(text, static_cast<size_t>(n > 0 ? n : 0));
  }
  // The message returns only once sorting is done, so a caller may drop the texts right
  // afterwards.
  return static_cast<int>(SendMessage(LVM_SORTITEMS, column, reinterpret_cast<intptr_t>(compare)));
}

// Compares bytes, not numbers or locale order: "10" comes before "9", and "Z" before "a". Item
// data without an entry counts as empty text.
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

void CListCtrlEx::DrawItem(DRAWITEMSTRUCT* draw) { CRowListCtrl::DrawItem(draw); }

// A notification not listed here returns false without reaching the base class; other messages, or
// a null lParam, go to it.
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
  return CRowListCtrl::OnChildNotify(msg, wParam, lParam, result);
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
    // Toggled before sorting: a column at 0 sorts ascending on the first click and descending on
    // the second. Columns beyond the array are not sorted.
    a = a == kAscending ? kDescending : kAscending;
    State().current = a;
    l_SortItems(CompareSortText, static_cast<uint32_t>(nm->iSubItem));
  }
  State().texts.clear();
  if (result) *result = 0;
}
