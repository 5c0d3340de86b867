// The extended list control for the host programs' record lists: a report
// list (created by the host with LVS_REPORT | LVS_OWNERDRAWFIXED) that draws
// whole rows itself, shortens column texts that do not fit with "...",
// repaints the selection when the focus comes or goes (the platform's row
// list, qvn::CRowListCtrl), and sorts by a column when its header is
// clicked, toggling ascending and descending.
// Exported from qvnutl.so.
//
// The sort state is class-wide, shared by every list: creating or
// destroying any list empties the sort attributes and the sort texts.
#pragma once

#include <cstdint>

#include "qvn/export.h"
#include "qvn/ui/listview.h"

class QVN_EXPORT CListCtrlEx : public qvn::CRowListCtrl {
 public:
  // Sort attributes of a column.
  static constexpr uint32_t kAscending = 16, kDescending = 32;

  CListCtrlEx();
  ~CListCtrlEx() override;

  // Column 0 appends the attribute (it lands at index 0 only while there is
  // none); any other column sets that index, growing the array with zeros.
  void SetSortAttribute(int column, uint32_t attribute);
  // Sorts by a column with this attribute (the attributes stay as they are).
  void DoSortFunc(int column, uint32_t attribute);

  // The text cut to fit the column with "..." after it, dropping whole
  // characters; the text itself when it fits. The result lives in a
  // class-wide buffer until the next call.
  const char* MakeShortString(uint32_t hdc, const char* text, int columnWidth, int offset);
  // Invalidates the rows that show the selection and the focus, and
  // repaints them at once.
  void RepaintSelectedItems();
  // Fills the sort texts from the column and sorts; the result of the sort.
  int l_SortItems(qvn::PFNLVCOMPARE compare, uint32_t column);
  // The comparison of the sort: the texts of the two items' data, in the
  // order of the current attribute, byte by byte.
  static int32_t CompareSortText(intptr_t data1, intptr_t data2, intptr_t column);

 protected:
  void DrawItem(qvn::DRAWITEMSTRUCT* draw) override;
  // The message map: focus changes and header clicks of the list itself.
  bool OnChildNotify(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
  void OnSetfocus(qvn::NMHDR* hdr, intptr_t* result);
  void OnKillfocus(qvn::NMHDR* hdr, intptr_t* result);
  void OnColumnclick(qvn::NMHDR* hdr, intptr_t* result);
};
