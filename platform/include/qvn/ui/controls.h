// Controls are windows: every control has a handle and a control id, takes
// the messages of its kind, and notifies its parent with WM_COMMAND
// (wParam: id in the low word, code in the high word; lParam: the control)
// or WM_NOTIFY (lParam: an NMHDR). The parent is the nearest enclosing
// window with a procedure of its own (or made by this layer), else the
// top-level window, so Qt forms with frames and layouts notify their form.
//
// Built-in classes of CreateWindowExA: "BUTTON" (push, check, radio, owner
// drawn), "EDIT", "COMBOBOX", "LISTBOX", "SCROLLBAR", "STATIC" and the report
// list "SysListView32" (qvn/ui/listview.h). A widget made
// elsewhere becomes a control with SetDlgCtrlID (qvn/ui/window.h).
#pragma once

#include <cstdint>

#include "qvn/export.h"
#include "qvn/gdi/gdi_geom.h"

class QWidget;

namespace qvn {

// Button styles, messages and notifications.
constexpr uint32_t BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2,
                   BS_AUTOCHECKBOX = 0x3, BS_RADIOBUTTON = 0x4, BS_AUTORADIOBUTTON = 0x9,
                   BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF, BS_FLAT = 0x8000;
constexpr uint32_t BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_CLICK = 0x00F5;
constexpr uintptr_t BST_UNCHECKED = 0, BST_CHECKED = 1;
constexpr uint16_t BN_CLICKED = 0, BN_DOUBLECLICKED = 5;  // the latter: owner-drawn buttons

// Edit styles, messages and notifications (a QPlainTextEdit with an id is a
// multi-line edit: it notifies as an edit does).
constexpr uint32_t ES_PASSWORD = 0x0020, ES_AUTOHSCROLL = 0x0080, ES_READONLY = 0x0800;
constexpr uint32_t EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_LIMITTEXT = 0x00C5,
                   EM_SETREADONLY = 0x00CF;
constexpr uint16_t EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300;
// The most CP932 bytes that a person can enter into a line edit (a
// QLineEdit, or the edit of an editable QComboBox), as EM_LIMITTEXT and
// CB_LIMITTEXT set it: typing, a paste or an input method's text that would
// take the text past it is refused whole, so what the edit shows fits the
// field it goes to. Text the program sets is taken whole; a longer one can
// then be shortened but not lengthened.
QVN_EXPORT void LimitTextBytes(QWidget* edit, uint32_t bytes);

// Combo boxes.
constexpr uint32_t CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3;
constexpr uint32_t CB_LIMITTEXT = 0x0141, CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144,
                   CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
                   CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
                   CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150,
                   CB_SETITEMDATA = 0x0151, CB_GETDROPPEDSTATE = 0x0157,
                   CB_FINDSTRINGEXACT = 0x0158, CB_GETDROPPEDWIDTH = 0x015F,
                   CB_SETDROPPEDWIDTH = 0x0160;
constexpr uint16_t CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4,
                   CBN_EDITCHANGE = 5, CBN_DROPDOWN = 7;
constexpr intptr_t CB_ERR = -1;

// List boxes.
constexpr uint32_t LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
                   LB_RESETCONTENT = 0x0184, LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188,
                   LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B,
                   LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A, LB_FINDSTRINGEXACT = 0x01A2;
constexpr uint16_t LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;
constexpr intptr_t LB_ERR = -1;

// Notifications of WM_NOTIFY common to all controls.
constexpr uint32_t NM_SETFOCUS = static_cast<uint32_t>(-7), NM_KILLFOCUS = static_cast<uint32_t>(-8);
struct NMHDR {
  uint32_t hwndFrom;
  uintptr_t idFrom;
  uint32_t code;
};

// Scroll bars: of any window (SB_HORZ, SB_VERT) and scroll-bar controls (SB_CTL).
constexpr int32_t SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr uint32_t SBS_HORZ = 0x0, SBS_VERT = 0x1;
// Scroll codes of WM_HSCROLL / WM_VSCROLL (low word of wParam; the position in
// the high word for the thumb codes; lParam: the control, 0 for a window's bar).
constexpr uint16_t SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1,
                   SB_PAGEUP = 2, SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3,
                   SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6,
                   SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
constexpr uint32_t SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                   SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
constexpr uint32_t SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETRANGE = 0x00E2,
                   SBM_GETRANGE = 0x00E3, SBM_SETSCROLLINFO = 0x00E9, SBM_GETSCROLLINFO = 0x00EA;
struct SCROLLINFO {
  uint32_t cbSize;
  uint32_t fMask;
  int32_t nMin, nMax;
  uint32_t nPage;
  int32_t nPos, nTrackPos;
};
// Sets what fMask names; the position is kept within min .. max - (page - 1).
// A window's bar shows while its range exceeds its page. Returns the position.
QVN_EXPORT int32_t SetScrollInfo(uint32_t hwnd, int32_t bar, const SCROLLINFO* info, bool redraw);
QVN_EXPORT bool GetScrollInfo(uint32_t hwnd, int32_t bar, SCROLLINFO* info);
// Returns the previous position.
QVN_EXPORT int32_t SetScrollPos(uint32_t hwnd, int32_t bar, int32_t pos, bool redraw);
QVN_EXPORT int32_t GetScrollPos(uint32_t hwnd, int32_t bar);
QVN_EXPORT bool SetScrollRange(uint32_t hwnd, int32_t bar, int32_t min, int32_t max, bool redraw);
QVN_EXPORT bool GetScrollRange(uint32_t hwnd, int32_t bar, int32_t* min, int32_t* max);
QVN_EXPORT bool ShowScrollBar(uint32_t hwnd, int32_t bar, bool show);

// Owner drawing: a control drawn by its parent. An owner-drawn button
// (BS_OWNERDRAW) sends WM_DRAWITEM (wParam its id, lParam a DRAWITEMSTRUCT)
// to its parent from its paint pass, with a context on its back buffer.
constexpr uint32_t ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
constexpr uint32_t ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
constexpr uint32_t ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8,
                   ODS_FOCUS = 0x10;
// Owner-drawn combo boxes and list boxes: each row of the list, and the
// closed face of a combo box (with ODS_COMBOBOXEDIT), is drawn by the
// control's parent from WM_DRAWITEM (CtlType ODT_COMBOBOX or ODT_LISTBOX,
// itemID the row, -1 for none, itemData the row's item data, ODS_SELECTED on
// the highlighted row) into a context of the row's size. Rows are of one
// fixed height. A control made by CreateWindowExA with CBS_OWNERDRAWFIXED /
// LBS_OWNERDRAWFIXED starts with rows of 16 pixels.
constexpr uint32_t CBS_OWNERDRAWFIXED = 0x0010, LBS_OWNERDRAWFIXED = 0x0010;
constexpr uint32_t ODS_COMBOBOXEDIT = 0x1000;
constexpr uint32_t CB_SETITEMHEIGHT = 0x0153, CB_GETITEMHEIGHT = 0x0154, LB_SETITEMHEIGHT = 0x01A0,
                   LB_GETITEMHEIGHT = 0x01A1;
struct DRAWITEMSTRUCT;
// Makes a QComboBox or QListWidget with a control id owner-drawn with rows of
// itemHeight pixels; false for other widgets.
QVN_EXPORT bool SetOwnerDrawFixed(QWidget* control, int32_t itemHeight);

struct DRAWITEMSTRUCT {
  uint32_t CtlType;
  uint32_t CtlID;
  uint32_t itemID;
  uint32_t itemAction;
  uint32_t itemState;
  uint32_t hwndItem;
  uint32_t hDC;
  DcRect rcItem;
  uintptr_t itemData;
};

}  // namespace qvn
