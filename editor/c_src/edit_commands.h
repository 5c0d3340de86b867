// The menu and tool-bar commands that change items of the current page:
// moving the selection to the front or back, selecting all, applying an
// attribute to every selected item, grouping, ungrouping and rotating. Each
// records the page for undo before it changes anything.
#pragma once

#include <cstdint>

#include "engine_records.h"

// Attribute ids of ItemApplyAttribute.
constexpr int32_t kAttrArrows = 1399;
constexpr int32_t kAttrFillColor = 1400;
constexpr int32_t kAttrLineColor = 1401;
constexpr int32_t kAttrFace = 1402;       // value: a zero-terminated face name
constexpr int32_t kAttrPointSize = 1403;
constexpr int32_t kAttrIgnored = 1404;
constexpr int32_t kAttrLineType = 1405;
constexpr int32_t kAttrFillPattern = 1406;
constexpr int32_t kAttrTextRecord = 1407;  // value: a whole text record
constexpr int32_t kAttrLineWidth = 1408;

// Changes one attribute of the item by its kind; ids a kind does not have
// change nothing. value is a number, or for the face and the text record a
// pointer to the data.
void ItemApplyAttribute(LayoutPage* page, ItemHeader* item, int32_t id, intptr_t value);
// Applies the attribute to every selected item in list order, each made the
// page's current item and invalidated before and after.
void LayoutApplyAttribute(LayoutContext* context, int32_t id, intptr_t value);

// Moves the selected items (keeping their order) in front of the others,
// or behind them; only when the page has a current item.
void LayoutReorderSelection(LayoutContext* context, int32_t toFront);
// Selects every item; the back-most becomes the current item.
void LayoutSelectAll(LayoutContext* context);

// Makes the selected items the members of a new group, which becomes the
// back-most item of the page, selected and current. Nothing happens when
// nothing is selected or the group cannot be had; when the new group would
// nest deeper than kMaxGroupDepth a message says so and nothing changes.
void LayoutGroup(LayoutContext* context);
// Dissolves the page's current group: its members become axis-aligned items
// of the page, selected, in front of the others; the page has no current
// item afterwards. Nothing happens when the current item is not a group.
void LayoutUngroup(LayoutContext* context);
// Turns the one selected item by the degrees about its box's centre.
void LayoutRotateSelection(LayoutContext* context, int32_t degrees);

// The scale of a picture, OLE 1 or metafile item in its internal unit (the
// percentage times 2.54; 0 not yet known).
struct ItemScale {
  int32_t horizontal, vertical;
};
// True for the three kinds that have scale fields.
bool ItemHasScale(const ItemHeader* item);
// The item's stored scale fields (both 0 for other kinds).
ItemScale ItemStoredScale(const ItemHeader* item);
void ItemStoreScale(ItemHeader* item, ItemScale scale);
// The scale its frame gives: frame size x 100 / reference size (the DIB's
// natural rectangle, an OLE 1 item's own frame, a metafile's box), times the
// length of the matrix row of that direction, so that a turned item keeps
// its scale; limited to 5..32767.
ItemScale ItemFrameScale(const ItemHeader* item);
// After a resize: the scale of the first selected item stored, when the
// page's current item is a picture, OLE 1 or metafile item.
void ItemUpdateScalePercent(LayoutContext* context);
// (0, 0, DIB width, DIB height) when the picture has a DIB; 1 then, else 0.
int32_t PictureDibRect(const PictureItem* item, Rect32* rect);
// |width| and |height| of the rectangle.
void RectExtent(const Rect32& rect, int32_t* width, int32_t* height);

// The engine's string commands: a command name followed by its data.
// "*QVN:PICDLG*" + a DIB handle (taken over): the one selected picture gets
// it, else a new picture fitted to the paper; "*QVN:READGRAPH*" + a path of
// a ".wmf" or ".bmp" file: the same with a metafile or picture read from it;
// "*QVN:CHANGEFORM*" + a paper index in digits: the page's paper. The other
// names of the table do nothing.
void LayoutStringCommand(LayoutContext* context, const char* command);
