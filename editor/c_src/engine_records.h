// The layout engine's records. Their images are stored byte for byte in
// layout files, in the private clipboard format and in the undo copies, so
// every field's offset and width is a file format and is asserted below.
//
// Pointer fields hold 32-bit ids of engine blocks (engine_memory.h); handle
// fields hold 32-bit platform handles (windows, device contexts, global
// memory). Every record is packed: copy a scalar member out and back, never
// take its address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/text_effect_rec.h"

using EngineId = uint32_t;  // id of an engine block, 0 for none
using Handle32 = uint32_t;  // platform handle, 0 for none
using ColorRef = uint32_t;  // 0x00BBGGRR

#pragma pack(push, 1)

struct Rect32 {
  int32_t left, top, right, bottom;
};
struct Point32 {
  int32_t x, y;
};

// 3 x 3 doubles, row-major, for row vectors: x' = x*m[0] + y*m[3] + m[6],
// y' = x*m[1] + y*m[4] + m[7]; the third column stays (0, 0, 1).
struct Matrix3 {
  double m[9];
};

// Item kinds: the first field of every item record.
enum ItemKind : int32_t {
  kItemNone = 0,
  kItemShape = 1,
  kItemPolyline = 6,
  kItemText = 8,
  kItemPicture = 9,
  kItemOle1 = 10,
  kItemMetafile = 11,
  kItemGroup = 12,
  kItemEffectText = 17,
  kItemCntr = 18,
  kItemListEnd = -1,  // ends an item list in a stream of records
};

// The head of every item record, and of every page (whose matrix maps page
// units to device pixels).
struct ItemHeader {
  int32_t kind;
  int32_t selected;
  Rect32 box;  // on the page, in 0.1 mm
  Matrix3 matrix;   // item-local to page
  Matrix3 inverse;  // page to item-local
};

// An effect text's outline of glyph polygons and the painted fill of its
// rectangle, kept between drawings.
struct OutlineCache {
  int32_t pointCapacity;
  int32_t polygonCapacity;
  EngineId points;        // engine block of x, y int32 pairs
  EngineId polygonSizes;  // engine block of int32 point counts
  int32_t polygonCount;
  int32_t pointCount;
  Rect32 box;
  Handle32 fillPicture;   // DIB or 0
};

// A node of an item list: lists run back to front (first node drawn first).
struct ItemNode {
  EngineId item;
  EngineId next;
};

// Fields shared by every item kind after the header.
struct ItemBase {
  ItemHeader header;
  Rect32 frame;  // item-local rectangle that the matrix places on the page
};

struct ShapeItem {
  ItemHeader header;
  Rect32 frame;
  int32_t lineWidth;    // millimetres; 0 = one device pixel
  int32_t fillPattern;  // 0..5 hatch styles, 6 solid, 7 none
  int32_t lineType;
  int32_t cornerStyle;  // 0 square, 1..3 rounded 5/10/15 mm, 4 ellipse
  ColorRef lineColor;
  ColorRef fillColor;
  int32_t flags;        // kFillSolid, kFillFilled
  Handle32 fillPicture; // packed DIB or 0
};

constexpr int32_t kFillSolid = 0x1;
constexpr int32_t kFillFilled = 0x2;
constexpr int32_t kPolylineClosed = 0x4;
constexpr int32_t kPolylineEntered = 0x8;

constexpr int kPolylineMaxPoints = 256;

struct PolylineItem {
  ItemHeader header;
  Rect32 frame;
  Point32 points[kPolylineMaxPoints];
  uint8_t marks[kPolylineMaxPoints];  // bit 7: the vertex being edited
  int32_t pointCount;
  int32_t lineWidth;
  int32_t fillPattern;
  int32_t lineType;
  int32_t arrows;  // low byte: ends; next byte: head shape
  ColorRef lineColor;
  ColorRef fillColor;
  int32_t flags;  // kFillSolid, kFillFilled, kPolylineClosed, kPolylineEntered
  Handle32 fillPicture;
};

// Text flags.
constexpr int32_t kTextBackFill = 0x1;
constexpr int32_t kTextFitWidth = 0x2;
constexpr int32_t kTextSpreadChars = 0x4;
constexpr int32_t kTextSpreadLines = 0x8;
constexpr int32_t kTextFitHeight = 0x10;
constexpr int32_t kTextVertical = 0x40;
// Alignment along the line (bits 7-8) and placement of the block of lines
// (bits 9-10): 0 start, 1 centre, 2 end.
constexpr int32_t kTextAlignShift = 7;
constexpr int32_t kTextAlignMask = 0x180;
constexpr int32_t kTextPlaceShift = 9;
constexpr int32_t kTextPlaceMask = 0x600;
constexpr int32_t kTextStart = 0, kTextCentre = 1, kTextEnd = 2;
constexpr int32_t kTextBold = 0x800;
constexpr int32_t kTextItalic = 0x1000;
constexpr int32_t kTextUnderline = 0x2000;
constexpr int32_t kTextStrikeOut = 0x4000;
constexpr int32_t kTextAutoBreak = 0x8000;

struct TextItem {
  ItemHeader header;
  Rect32 frame;
  char text[1024];  // CP932; lines end at CR LF
  char faceName[32];
  int32_t pointSize;
  int32_t aux1244;  // 100 by default; kept, not interpreted
  ColorRef textColor;
  ColorRef backColor;
  int32_t aux1256;  // 100 by default; kept, not interpreted
  int32_t aux1260;  // 120 by default; kept, not interpreted
  int32_t flags;
};

constexpr int32_t kPictureKeepAspect = 0x1;
constexpr int32_t kPictureBackground = 0x2;

struct PictureItem {
  ItemHeader header;
  Rect32 frame;
  Rect32 natural;  // (0, 0, DIB width, DIB height)
  Handle32 dib;
  int32_t scaleY;  // percent
  int32_t scaleX;
  uint8_t reserved[128];
  int32_t flags;  // kPictureKeepAspect, kPictureBackground
  Handle32 displayCopy;  // reduced copy for fast drawing; not stored in files
};

struct Ole1Item {
  ItemHeader header;
  Rect32 frame;
  int32_t lastResult;
  Handle32 clientDoc;
  char docName[260];
  int32_t initialised;
  char objectName[28];
  char protocol[16];
  EngineId client;  // the item's 8-byte client structure
  int32_t loaded;
  Handle32 keptStream;  // the bytes of an object that could not be loaded (global block) or 0
  Handle32 object;
  Handle32 cloneObject;
  int32_t scaleY;
  int32_t scaleX;
  uint8_t reserved[300];
  int32_t objectType;
};

constexpr int32_t kMetafileKeepAspect = 0x1;
constexpr int32_t kMetafileFromClipboard = 0x2;
constexpr int32_t kMetafileBackground = 0x4;

struct MetafileItem {
  ItemHeader header;
  Rect32 frame;
  Rect32 natural;
  Handle32 metafile;
  int32_t scaleY;
  int32_t scaleX;
  uint8_t reserved[128];
  int32_t flags;  // kMetafileKeepAspect, kMetafileFromClipboard, kMetafileBackground
};

struct GroupItem {
  ItemHeader header;
  Rect32 frame;
  EngineId members;  // ItemNode list, back to front
};

struct EffectTextItem {
  ItemHeader header;
  Rect32 frame;
  TTextEffectRec effect;
  EngineId workCopy;     // 1148-byte working copy of the effect record
  EngineId textCache;    // 44-byte outline cache of the text
  EngineId shadowCache;  // 44-byte outline cache of the shadow
};

struct CntrItem {
  ItemHeader header;
  Rect32 frame;
  int32_t clientKey;  // key of the shell's OLE 2 client item
  uint8_t reserved[64];
};

constexpr int kPageSlots = 100;

struct LayoutContext {
  Handle32 window;
  Handle32 dc;            // while the engine draws or tracks
  EngineId currentPage;
  EngineId pages[kPageSlots];  // slot 0: the base page
  int32_t currentIndex;
  int32_t modified;
  Handle32 paintDc;       // set by the view around a paint
  int32_t printOffsetX;   // 0.1 mm
  int32_t printOffsetY;
  int32_t zoom;           // percent
  int32_t gridShown;
  int32_t rulersShown;
  int32_t noSelectionMarks;
  int32_t printing;
  int32_t basePageHidden;
  int32_t loaded;
  int32_t gridX;          // mm
  int32_t gridY;
  int32_t snapToGrid;
  int32_t gridOriginX;    // 0.1 mm
  int32_t gridOriginY;
  int32_t scrollX;        // pixels
  int32_t scrollY;
  Rect32 printable;       // page units
  int32_t pageCount;      // set by the file writer
  uint32_t document;      // the shell's key for its document object
  uint8_t basePageNotPrinted;
  uint8_t fileVersion;    // 1, 2 or 3 while a file is read
  uint8_t drawingToBitmap;
  uint8_t drawAdjust;
  EngineId thumbnail;     // PictureItem read from a file, in no list
  uint8_t fastDrawing;
  uint8_t reserved[47];
};

struct LayoutPage {
  ItemHeader header;  // matrix: page units to device pixels
  int32_t tool;
  double printScale;    // m00 of the last paint on a non-display device
  double displayScale;  // m11 of the last paint on a display
  int32_t keyState;     // 4 Shift, 8 Ctrl
  // The polyline being entered point by point while the drag mode is
  // polyline entry (never the current item, which commands change); not
  // stored in files.
  EngineId enteredPolyline;
  uint8_t reserved196[356];
  int32_t dragMode;
  EngineId items;       // ItemNode list, back to front
  EngineId currentItem;
  int32_t handleCode;
  Handle32 cursor;
  Point32 mouse;
  Point32 pressMouse;
  Point32 prevMouse;
  Rect32 track;
  Rect32 pressTrack;
  Point32 vertex[3];  // vertex, previous and next neighbour
  uint8_t reserved652[8];
  Point32 pressVertex[3];
  int32_t skipNextErase;
  uint8_t reserved688[20];
  char name[64];
  int32_t paperWidth;   // 0.1 mm
  int32_t paperHeight;
  char paperName[36];
};

#pragma pack(pop)

// Stored sizes of the records in files of versions 1 and 2: they end before
// the fill picture (shapes, polylines) or the last cache pointer (effect
// text). A picture is stored without its display copy in every version.
constexpr uint32_t kShapeItemSizeV2 = 212;
constexpr uint32_t kPolylineItemSizeV2 = 2520;
constexpr uint32_t kEffectTextItemSizeV2 = 1340;
constexpr uint32_t kPictureItemStoredSize = 344;

// ---- sizes and offsets: a file format ----
#define ENGINE_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

static_assert(sizeof(Rect32) == 16 && sizeof(Point32) == 8 && sizeof(Matrix3) == 72);
static_assert(alignof(Matrix3) == 1 && alignof(ItemHeader) == 1);
static_assert(sizeof(ItemNode) == 8);
ENGINE_AT(ItemNode, next, 4);

static_assert(sizeof(ItemHeader) == 168);
ENGINE_AT(ItemHeader, kind, 0);
ENGINE_AT(ItemHeader, selected, 4);
ENGINE_AT(ItemHeader, box, 8);
ENGINE_AT(ItemHeader, matrix, 24);
ENGINE_AT(ItemHeader, inverse, 96);

static_assert(sizeof(ItemBase) == 184);
ENGINE_AT(ItemBase, frame, 168);

static_assert(sizeof(OutlineCache) == 44);
ENGINE_AT(OutlineCache, points, 8);
ENGINE_AT(OutlineCache, polygonSizes, 12);
ENGINE_AT(OutlineCache, box, 24);
ENGINE_AT(OutlineCache, fillPicture, 40);

static_assert(kShapeItemSizeV2 == offsetof(ShapeItem, fillPicture));
static_assert(kPolylineItemSizeV2 == offsetof(PolylineItem, fillPicture));
static_assert(kEffectTextItemSizeV2 == offsetof(EffectTextItem, shadowCache));
static_assert(kPictureItemStoredSize == offsetof(PictureItem, displayCopy));

static_assert(sizeof(ShapeItem) == 216);
ENGINE_AT(ShapeItem, frame, 168);
ENGINE_AT(ShapeItem, lineWidth, 184);
ENGINE_AT(ShapeItem, fillPattern, 188);
ENGINE_AT(ShapeItem, lineType, 192);
ENGINE_AT(ShapeItem, cornerStyle, 196);
ENGINE_AT(ShapeItem, lineColor, 200);
ENGINE_AT(ShapeItem, fillColor, 204);
ENGINE_AT(ShapeItem, flags, 208);
ENGINE_AT(ShapeItem, fillPicture, 212);

static_assert(sizeof(PolylineItem) == 2524);
ENGINE_AT(PolylineItem, frame, 168);
ENGINE_AT(PolylineItem, points, 184);
ENGINE_AT(PolylineItem, marks, 2232);
ENGINE_AT(PolylineItem, pointCount, 2488);
ENGINE_AT(PolylineItem, lineWidth, 2492);
ENGINE_AT(PolylineItem, fillPattern, 2496);
ENGINE_AT(PolylineItem, lineType, 2500);
ENGINE_AT(PolylineItem, arrows, 2504);
ENGINE_AT(PolylineItem, lineColor, 2508);
ENGINE_AT(PolylineItem, fillColor, 2512);
ENGINE_AT(PolylineItem, flags, 2516);
ENGINE_AT(PolylineItem, fillPicture, 2520);

static_assert(sizeof(TextItem) == 1268);
ENGINE_AT(TextItem, frame, 168);
ENGINE_AT(TextItem, text, 184);
ENGINE_AT(TextItem, faceName, 1208);
ENGINE_AT(TextItem, pointSize, 1240);
ENGINE_AT(TextItem, aux1244, 1244);
ENGINE_AT(TextItem, textColor, 1248);
ENGINE_AT(TextItem, backColor, 1252);
ENGINE_AT(TextItem, aux1256, 1256);
ENGINE_AT(TextItem, aux1260, 1260);
ENGINE_AT(TextItem, flags, 1264);

static_assert(sizeof(PictureItem) == 348);
ENGINE_AT(PictureItem, frame, 168);
ENGINE_AT(PictureItem, natural, 184);
ENGINE_AT(PictureItem, dib, 200);
ENGINE_AT(PictureItem, scaleY, 204);
ENGINE_AT(PictureItem, scaleX, 208);
ENGINE_AT(PictureItem, reserved, 212);
ENGINE_AT(PictureItem, flags, 340);
ENGINE_AT(PictureItem, displayCopy, 344);

static_assert(sizeof(Ole1Item) == 832);
ENGINE_AT(Ole1Item, frame, 168);
ENGINE_AT(Ole1Item, lastResult, 184);
ENGINE_AT(Ole1Item, clientDoc, 188);
ENGINE_AT(Ole1Item, docName, 192);
ENGINE_AT(Ole1Item, initialised, 452);
ENGINE_AT(Ole1Item, objectName, 456);
ENGINE_AT(Ole1Item, protocol, 484);
ENGINE_AT(Ole1Item, client, 500);
ENGINE_AT(Ole1Item, loaded, 504);
ENGINE_AT(Ole1Item, keptStream, 508);
ENGINE_AT(Ole1Item, object, 512);
ENGINE_AT(Ole1Item, cloneObject, 516);
ENGINE_AT(Ole1Item, scaleY, 520);
ENGINE_AT(Ole1Item, scaleX, 524);
ENGINE_AT(Ole1Item, reserved, 528);
ENGINE_AT(Ole1Item, objectType, 828);

static_assert(sizeof(MetafileItem) == 344);
ENGINE_AT(MetafileItem, frame, 168);
ENGINE_AT(MetafileItem, natural, 184);
ENGINE_AT(MetafileItem, metafile, 200);
ENGINE_AT(MetafileItem, scaleY, 204);
ENGINE_AT(MetafileItem, scaleX, 208);
ENGINE_AT(MetafileItem, reserved, 212);
ENGINE_AT(MetafileItem, flags, 340);

static_assert(sizeof(GroupItem) == 188);
ENGINE_AT(GroupItem, frame, 168);
ENGINE_AT(GroupItem, members, 184);

static_assert(sizeof(EffectTextItem) == 1344);
ENGINE_AT(EffectTextItem, frame, 168);
ENGINE_AT(EffectTextItem, effect, 184);
ENGINE_AT(EffectTextItem, workCopy, 1332);
ENGINE_AT(EffectTextItem, textCache, 1336);
ENGINE_AT(EffectTextItem, shadowCache, 1340);

static_assert(sizeof(CntrItem) == 252);
ENGINE_AT(CntrItem, frame, 168);
ENGINE_AT(CntrItem, clientKey, 184);
ENGINE_AT(CntrItem, reserved, 188);

static_assert(sizeof(LayoutContext) == 568);
ENGINE_AT(LayoutContext, window, 0);
ENGINE_AT(LayoutContext, dc, 4);
ENGINE_AT(LayoutContext, currentPage, 8);
ENGINE_AT(LayoutContext, pages, 12);
ENGINE_AT(LayoutContext, currentIndex, 412);
ENGINE_AT(LayoutContext, modified, 416);
ENGINE_AT(LayoutContext, paintDc, 420);
ENGINE_AT(LayoutContext, printOffsetX, 424);
ENGINE_AT(LayoutContext, printOffsetY, 428);
ENGINE_AT(LayoutContext, zoom, 432);
ENGINE_AT(LayoutContext, gridShown, 436);
ENGINE_AT(LayoutContext, rulersShown, 440);
ENGINE_AT(LayoutContext, noSelectionMarks, 444);
ENGINE_AT(LayoutContext, printing, 448);
ENGINE_AT(LayoutContext, basePageHidden, 452);
ENGINE_AT(LayoutContext, loaded, 456);
ENGINE_AT(LayoutContext, gridX, 460);
ENGINE_AT(LayoutContext, gridY, 464);
ENGINE_AT(LayoutContext, snapToGrid, 468);
ENGINE_AT(LayoutContext, gridOriginX, 472);
ENGINE_AT(LayoutContext, gridOriginY, 476);
ENGINE_AT(LayoutContext, scrollX, 480);
ENGINE_AT(LayoutContext, scrollY, 484);
ENGINE_AT(LayoutContext, printable, 488);
ENGINE_AT(LayoutContext, pageCount, 504);
ENGINE_AT(LayoutContext, document, 508);
ENGINE_AT(LayoutContext, basePageNotPrinted, 512);
ENGINE_AT(LayoutContext, fileVersion, 513);
ENGINE_AT(LayoutContext, drawingToBitmap, 514);
ENGINE_AT(LayoutContext, drawAdjust, 515);
ENGINE_AT(LayoutContext, thumbnail, 516);
ENGINE_AT(LayoutContext, fastDrawing, 520);
ENGINE_AT(LayoutContext, reserved, 521);

static_assert(sizeof(LayoutPage) == 816);
ENGINE_AT(LayoutPage, header, 0);
ENGINE_AT(LayoutPage, tool, 168);
ENGINE_AT(LayoutPage, printScale, 172);
ENGINE_AT(LayoutPage, displayScale, 180);
ENGINE_AT(LayoutPage, keyState, 188);
ENGINE_AT(LayoutPage, enteredPolyline, 192);
ENGINE_AT(LayoutPage, reserved196, 196);
ENGINE_AT(LayoutPage, dragMode, 552);
ENGINE_AT(LayoutPage, items, 556);
ENGINE_AT(LayoutPage, currentItem, 560);
ENGINE_AT(LayoutPage, handleCode, 564);
ENGINE_AT(LayoutPage, cursor, 568);
ENGINE_AT(LayoutPage, mouse, 572);
ENGINE_AT(LayoutPage, pressMouse, 580);
ENGINE_AT(LayoutPage, prevMouse, 588);
ENGINE_AT(LayoutPage, track, 596);
ENGINE_AT(LayoutPage, pressTrack, 612);
ENGINE_AT(LayoutPage, vertex, 628);
ENGINE_AT(LayoutPage, reserved652, 652);
ENGINE_AT(LayoutPage, pressVertex, 660);
ENGINE_AT(LayoutPage, skipNextErase, 684);
ENGINE_AT(LayoutPage, reserved688, 688);
ENGINE_AT(LayoutPage, name, 708);
ENGINE_AT(LayoutPage, paperWidth, 772);
ENGINE_AT(LayoutPage, paperHeight, 776);
ENGINE_AT(LayoutPage, paperName, 780);

#undef ENGINE_AT
