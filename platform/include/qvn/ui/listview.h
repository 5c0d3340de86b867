// The report list: the built-in control class "SysListView32" shown in
// report view (a header of columns over rows of items with sub-item texts),
// and CListCtrl, the class-library wrapper that owner-drawn and sorting
// lists derive from.
//
// Rows are 18 pixels high under a 20-pixel header. Clicking a header sends
// LVN_COLUMNCLICK; pressing on a row selects it (Ctrl toggles; with
// LVS_SINGLESEL one row at most) and makes it the focused row; dragging it
// further than 4 pixels sends LVN_BEGINDRAG once per press. Up and Down move
// the focused row. With LVS_OWNERDRAWFIXED every row is drawn by WM_DRAWITEM
// (CtlType ODT_LISTVIEW, rcItem the row's bounds, itemData the item data),
// else the control draws icon, texts and selection itself.
//
// Notifications are reflected: the control's own procedure gets OCM_NOTIFY
// (and OCM_DRAWITEM) first, lParam the NMHDR (the DRAWITEMSTRUCT), wParam a
// pointer to the intptr_t result; a procedure that returns nonzero has taken
// it, and the parent does not get WM_NOTIFY (WM_DRAWITEM). A subclassing
// class handles its own notifications so.
#pragma once

#include <cstdint>
#include <string>

#include "qvn/export.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/gdi_geom.h"
#include "qvn/ui/controls.h"

namespace qvn {

inline constexpr const char* WC_LISTVIEWA = "SysListView32";

// Styles.
constexpr uint32_t LVS_ICON = 0x0000, LVS_REPORT = 0x0001, LVS_SMALLICON = 0x0002, LVS_LIST = 0x0003,
                   LVS_TYPEMASK = 0x0003, LVS_SINGLESEL = 0x0004, LVS_SHOWSELALWAYS = 0x0008,
                   LVS_OWNERDRAWFIXED = 0x0400, LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000;

// Messages.
constexpr uint32_t LVM_FIRST = 0x1000;
constexpr uint32_t LVM_GETBKCOLOR = 0x1000, LVM_SETBKCOLOR = 0x1001, LVM_GETIMAGELIST = 0x1002,
                   LVM_SETIMAGELIST = 0x1003, LVM_GETITEMCOUNT = 0x1004, LVM_GETITEMA = 0x1005,
                   LVM_SETITEMA = 0x1006, LVM_INSERTITEMA = 0x1007, LVM_DELETEITEM = 0x1008,
                   LVM_DELETEALLITEMS = 0x1009, LVM_GETNEXTITEM = 0x100C, LVM_GETITEMRECT = 0x100E,
                   LVM_HITTEST = 0x1012, LVM_ENSUREVISIBLE = 0x1013, LVM_SCROLL = 0x1014,
                   LVM_REDRAWITEMS = 0x1015, LVM_GETCOLUMNA = 0x1019, LVM_SETCOLUMNA = 0x101A,
                   LVM_INSERTCOLUMNA = 0x101B, LVM_DELETECOLUMN = 0x101C, LVM_GETCOLUMNWIDTH = 0x101D,
                   LVM_SETCOLUMNWIDTH = 0x101E, LVM_GETTEXTCOLOR = 0x1023, LVM_SETTEXTCOLOR = 0x1024,
                   LVM_GETTEXTBKCOLOR = 0x1025, LVM_SETTEXTBKCOLOR = 0x1026, LVM_GETTOPINDEX = 0x1027,
                   LVM_GETCOUNTPERPAGE = 0x1028, LVM_SETITEMSTATE = 0x102B, LVM_GETITEMSTATE = 0x102C,
                   LVM_GETITEMTEXTA = 0x102D, LVM_SETITEMTEXTA = 0x102E, LVM_SORTITEMS = 0x1030,
                   LVM_GETSELECTEDCOUNT = 0x1032, LVM_GETSUBITEMRECT = 0x1038, LVM_SUBITEMHITTEST = 0x1039;

// Items.
constexpr uint32_t LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
constexpr uint32_t LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_CUT = 0x4, LVIS_DROPHILITED = 0x8,
                   LVIS_OVERLAYMASK = 0x0F00, LVIS_STATEIMAGEMASK = 0xF000;
struct LVITEMA {
  uint32_t mask;
  int32_t iItem;
  int32_t iSubItem;
  uint32_t state;
  uint32_t stateMask;
  char* pszText;  // CP932
  int32_t cchTextMax;
  int32_t iImage;
  intptr_t lParam;
  int32_t iIndent;
};
// LVM_GETNEXTITEM flags.
constexpr uint32_t LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
// LVM_GETITEMRECT / LVM_GETSUBITEMRECT parts (in the rectangle's left).
constexpr int32_t LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2, LVIR_SELECTBOUNDS = 3;
// Image lists of LVM_SETIMAGELIST.
constexpr int32_t LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;

// Columns.
constexpr uint32_t LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;
constexpr int32_t LVCFMT_LEFT = 0x0, LVCFMT_RIGHT = 0x1, LVCFMT_CENTER = 0x2, LVCFMT_JUSTIFYMASK = 0x3;
struct LVCOLUMNA {
  uint32_t mask;
  int32_t fmt;
  int32_t cx;
  char* pszText;  // CP932
  int32_t cchTextMax;
  int32_t iSubItem;
};

// Hit tests.
constexpr uint32_t LVHT_NOWHERE = 0x1, LVHT_ONITEMICON = 0x2, LVHT_ONITEMLABEL = 0x4,
                   LVHT_ONITEMSTATEICON = 0x8, LVHT_ONITEM = 0xE, LVHT_ABOVE = 0x10, LVHT_BELOW = 0x20;
struct LVHITTESTINFO {
  DcPoint pt;  // client coordinates
  uint32_t flags;
  int32_t iItem;
  int32_t iSubItem;
};

// Notifications (codes of NMHDR).
constexpr uint32_t NM_CLICK = static_cast<uint32_t>(-2), NM_DBLCLK = static_cast<uint32_t>(-3),
                   NM_RCLICK = static_cast<uint32_t>(-5);
constexpr uint32_t LVN_ITEMCHANGED = static_cast<uint32_t>(-101), LVN_DELETEITEM = static_cast<uint32_t>(-103),
                   LVN_DELETEALLITEMS = static_cast<uint32_t>(-104),
                   LVN_COLUMNCLICK = static_cast<uint32_t>(-108), LVN_BEGINDRAG = static_cast<uint32_t>(-109);
constexpr uint32_t LVIF_STATE_CHANGED = LVIF_STATE;
struct NMLISTVIEW {
  NMHDR hdr;
  int32_t iItem;
  int32_t iSubItem;
  uint32_t uNewState;
  uint32_t uOldState;
  uint32_t uChanged;
  DcPoint ptAction;
  intptr_t lParam;
};

// Owner drawing and message reflection.
constexpr uint32_t ODT_LISTVIEW = 102;
constexpr uint32_t OCM_BASE = 0x2000, OCM_DRAWITEM = OCM_BASE + 0x002B, OCM_NOTIFY = OCM_BASE + 0x004E;

// The comparison of LVM_SORTITEMS: < 0 when the item of data1 comes first.
using PFNLVCOMPARE = int32_t (*)(intptr_t data1, intptr_t data2, intptr_t sortParam);

// The class-library wrapper of a report list window. It owns the window it
// created and destroys it with itself; one it took over stays the caller's.
class QVN_EXPORT CListCtrl {
 public:
  CListCtrl();
  virtual ~CListCtrl();
  CListCtrl(const CListCtrl&) = delete;
  CListCtrl& operator=(const CListCtrl&) = delete;

  // Makes the list as a child of `parent` with control id `id`.
  bool Create(uint32_t style, const DcRect& rect, uint32_t parent, uint32_t id);
  // Takes over an existing list window: its messages go through
  // WindowProc first.
  bool SubclassWindow(uint32_t hwnd);
  bool SubclassDlgItem(uint32_t id, uint32_t parent);
  uint32_t UnsubclassWindow();
  uint32_t GetSafeHwnd() const { return m_hWnd; }
  uint32_t m_hWnd = 0;

  intptr_t SendMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) const;

  // Columns.
  int32_t InsertColumn(int32_t column, const char* headingSjis, int32_t format = LVCFMT_LEFT, int32_t width = -1,
                       int32_t subItem = -1);
  bool DeleteColumn(int32_t column);
  bool GetColumn(int32_t column, LVCOLUMNA* info) const;
  int32_t GetColumnWidth(int32_t column) const;
  bool SetColumnWidth(int32_t column, int32_t width);

  // Items.
  int32_t GetItemCount() const;
  int32_t InsertItem(int32_t item, const char* textSjis, int32_t image = -1);
  int32_t InsertItem(const LVITEMA* item);
  bool DeleteItem(int32_t item);
  bool DeleteAllItems();
  bool GetItem(LVITEMA* item) const;
  bool SetItem(const LVITEMA* item);
  std::string GetItemText(int32_t item, int32_t subItem) const;  // CP932
  int32_t GetItemText(int32_t item, int32_t subItem, char* buffer, int32_t size) const;
  bool SetItemText(int32_t item, int32_t subItem, const char* textSjis);
  intptr_t GetItemData(int32_t item) const;
  bool SetItemData(int32_t item, intptr_t data);
  uint32_t GetItemState(int32_t item, uint32_t mask) const;
  bool SetItemState(int32_t item, uint32_t state, uint32_t mask);
  int32_t GetNextItem(int32_t item, uint32_t flags) const;
  uint32_t GetSelectedCount() const;
  bool GetItemRect(int32_t item, DcRect* rect, int32_t code) const;
  bool GetSubItemRect(int32_t item, int32_t subItem, int32_t code, DcRect* rect) const;
  int32_t HitTest(LVHITTESTINFO* info) const;
  int32_t HitTest(DcPoint point, uint32_t* flags = nullptr) const;
  bool EnsureVisible(int32_t item, bool partialOk);
  int32_t GetTopIndex() const;
  int32_t GetCountPerPage() const;
  bool RedrawItems(int32_t first, int32_t last);
  bool SortItems(PFNLVCOMPARE compare, uintptr_t data);

  // Colours and image lists.
  COLORREF GetBkColor() const;
  bool SetBkColor(COLORREF color);
  COLORREF GetTextColor() const;
  bool SetTextColor(COLORREF color);
  uint32_t GetImageList(int32_t kind) const;
  uint32_t SetImageList(uint32_t himl, int32_t kind);

 protected:
  // Every message of the window while it is subclassed; the default passes
  // reflected notifications to OnChildNotify and the rest to the control.
  virtual intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // A reflected notification or owner-draw request; true when taken.
  virtual bool OnChildNotify(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result);
  virtual void DrawItem(DRAWITEMSTRUCT* draw);
  intptr_t DefWindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

 private:
  struct Link;
  Link* link_ = nullptr;
  bool owned_ = false;
};

// A report list that draws its whole rows itself (made with LVS_REPORT |
// LVS_OWNERDRAWFIXED): a row is coloured from its label's left edge (the
// highlight for a selected or drop-highlighted row), shows its state image
// and small icon, and its column texts shortened with "..." where they do
// not fit; the focused and selected rows are repainted when the list gains
// or loses the focus. The record utility library's list and the editor's
// page list are both this. Drawing goes through buffers of 260 bytes shared
// by every such list (one user-interface thread).
class QVN_EXPORT CRowListCtrl : public CListCtrl {
 public:
  // The text when its extent plus `offset` fits `columnWidth`; otherwise
  // its longest start of whole characters that fits with "..." after it,
  // then the dots. A shortened text lives in the shared buffer until the
  // next call.
  const char* MakeShortString(uint32_t hdc, const char* text, int columnWidth, int offset);
  // Invalidates the focused row and (unless LVS_SHOWSELALWAYS) the selected
  // rows from their label's left edge, and repaints them at once.
  void RepaintSelectedItems();

 protected:
  void DrawItem(DRAWITEMSTRUCT* draw) override;
  // NM_SETFOCUS and NM_KILLFOCUS of the list itself repaint the selection.
  bool OnChildNotify(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
};

}  // namespace qvn
