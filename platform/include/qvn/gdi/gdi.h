// The GDI-like drawing interface: C-style functions on 32-bit handles of
// device contexts (qvn/gdi/dc.h) and of drawing objects (pens, brushes, fonts,
// bitmaps, regions, palettes, metafiles; kind GdiObject). Coordinates are
// logical and mapped by the context; drawing lands in device pixels without
// antialiasing, with the edge rules of the Windows platform (filled shapes
// leave out their right and bottom edges, lines their end point).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvn/gdi/dc.h"
#include "qvn/export.h"

class QImage;
class QPainter;

namespace qvn {

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Pen styles.
constexpr uint32_t PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
                   PS_NULL = 5, PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8,
                   PS_STYLE_MASK = 0x0F;
constexpr uint32_t PS_ENDCAP_ROUND = 0x000, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
                   PS_ENDCAP_MASK = 0xF00;
constexpr uint32_t PS_JOIN_ROUND = 0x0000, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000,
                   PS_JOIN_MASK = 0xF000;
constexpr uint32_t PS_COSMETIC = 0x00000, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;
// Brush styles and hatches.
constexpr uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3,
                   BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6;
constexpr int32_t HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
                  HS_CROSS = 4, HS_DIAGCROSS = 5;
// Background modes.
constexpr int32_t TRANSPARENT = 1, OPAQUE = 2;
// Binary raster operations (SetROP2).
constexpr int32_t R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4,
                  R2_MASKPENNOT = 5, R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8,
                  R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
                  R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
// Ternary raster operations of the blits (SRCCOPY is in qvn/gdi/dc.h).
constexpr uint32_t SRCPAINT = 0x00EE0086u, SRCAND = 0x008800C6u, SRCINVERT = 0x00660046u,
                   NOTSRCCOPY = 0x00330008u, DSTINVERT = 0x00550009u, PATCOPY = 0x00F00021u,
                   PATINVERT = 0x005A0049u, BLACKNESS = 0x00000042u, WHITENESS = 0x00FF0062u;
// Stock objects.
constexpr int32_t WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3,
                  BLACK_BRUSH = 4, NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6,
                  BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11,
                  ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14,
                  DEFAULT_PALETTE = 15, SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17,
                  DC_BRUSH = 18, DC_PEN = 19;
// Object types (GetObjectType).
constexpr uint32_t OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6,
                   OBJ_BITMAP = 7, OBJ_REGION = 8, OBJ_METAFILE = 9, OBJ_MEMDC = 10,
                   OBJ_METADC = 4, OBJ_EXTPEN = 11, OBJ_ENHMETAFILE = 13;
// Region combination and results.
constexpr int32_t RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int32_t RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
// Stretch modes.
constexpr int32_t BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
// DIB colour use.
constexpr uint32_t DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
// System colours.
constexpr int32_t COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2,
                  COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5,
                  COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
                  COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11,
                  COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
                  COLOR_BTNFACE = 15, COLOR_3DFACE = 15, COLOR_BTNSHADOW = 16,
                  COLOR_3DSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
                  COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
                  COLOR_3DHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22,
                  COLOR_INFOTEXT = 23, COLOR_INFOBK = 24;
// Text alignment.
constexpr uint32_t TA_LEFT = 0, TA_TOP = 0, TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6,
                   TA_BOTTOM = 8, TA_BASELINE = 24;

#pragma pack(push, 1)
struct LOGBRUSH {
  uint32_t lbStyle;
  COLORREF lbColor;
  uintptr_t lbHatch;
};
struct LOGPEN {
  uint32_t lopnStyle;
  DcPoint lopnWidth;  // x only
  COLORREF lopnColor;
};
struct LOGFONTA {
  int32_t lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  uint8_t lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision,
      lfQuality, lfPitchAndFamily;
  char lfFaceName[32];  // CP932
};
struct PALETTEENTRY {
  uint8_t peRed, peGreen, peBlue, peFlags;
};
#pragma pack(pop)
static_assert(sizeof(LOGFONTA) == 60);
static_assert(sizeof(LOGPEN) == 16);
static_assert(sizeof(PALETTEENTRY) == 4);

// Device contexts ----------------------------------------------------------

// A context over an image (a window's back buffer, a picture): the image
// must outlive the context. Technology DT_RASDISPLAY, or DT_RASPRINTER for a
// printer page image.
QVN_API uint32_t CreateImageDC(QImage* image, int32_t dpiX, int32_t dpiY, int32_t technology);
// A context over a painter (a printer or PDF page of w x h device pixels).
QVN_API uint32_t CreatePainterDC(QPainter* painter, int32_t width, int32_t height, int32_t dpiX,
                                 int32_t dpiY, int32_t technology);
// A memory context with a 1 x 1 bitmap selected, of the resolution of hdc
// (the display when 0).
QVN_API uint32_t CreateCompatibleDC(uint32_t hdc);
// Deletes any context made by this layer (a metafile context is dropped
// with its recording).
QVN_API int32_t DeleteDC(uint32_t hdc);
QVN_API int32_t SaveDC(uint32_t hdc);
// level > 0 restores that saved level, < 0 counts back from the newest.
QVN_API int32_t RestoreDC(uint32_t hdc, int32_t level);

// Mapping.
QVN_API int32_t SetMapMode(uint32_t hdc, int32_t mode);
QVN_API int32_t GetMapMode(uint32_t hdc);
QVN_API int32_t SetWindowOrgEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old);
QVN_API int32_t SetViewportOrgEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old);
QVN_API int32_t OffsetWindowOrgEx(uint32_t hdc, int32_t dx, int32_t dy, DcPoint* old);
QVN_API int32_t OffsetViewportOrgEx(uint32_t hdc, int32_t dx, int32_t dy, DcPoint* old);
QVN_API int32_t GetWindowOrgEx(uint32_t hdc, DcPoint* out);
QVN_API int32_t GetViewportOrgEx(uint32_t hdc, DcPoint* out);
// Extents count only in MM_ISOTROPIC and MM_ANISOTROPIC.
QVN_API int32_t SetWindowExtEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old);
QVN_API int32_t SetViewportExtEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old);
QVN_API int32_t GetWindowExtEx(uint32_t hdc, DcPoint* out);
QVN_API int32_t GetViewportExtEx(uint32_t hdc, DcPoint* out);
QVN_API int32_t LPtoDP(uint32_t hdc, DcPoint* points, int32_t count);
QVN_API int32_t DPtoLP(uint32_t hdc, DcPoint* points, int32_t count);

// Attributes.
QVN_API int32_t SetBkMode(uint32_t hdc, int32_t mode);
QVN_API int32_t GetBkMode(uint32_t hdc);
QVN_API COLORREF SetBkColor(uint32_t hdc, COLORREF color);
QVN_API COLORREF GetBkColor(uint32_t hdc);
QVN_API COLORREF SetTextColor(uint32_t hdc, COLORREF color);
QVN_API COLORREF GetTextColor(uint32_t hdc);
QVN_API int32_t SetROP2(uint32_t hdc, int32_t rop2);
QVN_API int32_t GetROP2(uint32_t hdc);
QVN_API int32_t SetPolyFillMode(uint32_t hdc, int32_t mode);
QVN_API int32_t GetPolyFillMode(uint32_t hdc);
QVN_API int32_t SetStretchBltMode(uint32_t hdc, int32_t mode);
QVN_API uint32_t SetTextAlign(uint32_t hdc, uint32_t align);
QVN_API int32_t SetBrushOrgEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old);

// Objects ------------------------------------------------------------------

QVN_API uint32_t CreatePen(uint32_t style, int32_t width, COLORREF color);
// A cosmetic (width 1, solid brush) or geometric pen; user styles give the
// dash array in logical units (at most 16 entries).
QVN_API uint32_t ExtCreatePen(uint32_t style, uint32_t width, const LOGBRUSH* brush,
                              uint32_t styleCount, const uint32_t* styles);
QVN_API uint32_t CreateSolidBrush(COLORREF color);
QVN_API uint32_t CreateHatchBrush(int32_t hatch, COLORREF color);
QVN_API uint32_t CreateBrushIndirect(const LOGBRUSH* brush);
// A pattern brush from a packed DIB (copied; size checked).
QVN_API uint32_t CreateDIBPatternBrushPt(const void* packedDib, size_t size);
QVN_API uint32_t GetStockObject(int32_t index);
QVN_API COLORREF GetSysColor(int32_t index);
QVN_API uint32_t GetSysColorBrush(int32_t index);
// Fonts are kept as their records until the text layer draws with them.
QVN_API uint32_t CreateFontIndirectA(const LOGFONTA* font);
QVN_API uint32_t CreatePalette(const PALETTEENTRY* entries, uint32_t count);
// Palettes are no-ops on the true-colour devices here.
QVN_API uint32_t SelectPalette(uint32_t hdc, uint32_t palette, int32_t forceBackground);
QVN_API uint32_t RealizePalette(uint32_t hdc);
// Selects a pen, brush, font, bitmap (memory contexts) or region (as clip);
// returns the previous object of that type (for a region the region kind),
// 0 on failure.
QVN_API uint32_t SelectObject(uint32_t hdc, uint32_t object);
QVN_API uint32_t GetCurrentObject(uint32_t hdc, uint32_t objectType);
// Stock objects ignore deletion; an object still selected into a context
// keeps drawing there until it is replaced.
QVN_API int32_t DeleteObject(uint32_t object);
QVN_API uint32_t GetObjectType(uint32_t object);

// Bitmaps: 32-bit true-colour images.
QVN_API uint32_t CreateCompatibleBitmap(uint32_t hdc, int32_t width, int32_t height);
// A bitmap holding the pixels of a packed DIB (0 for an invalid one).
QVN_API uint32_t CreateBitmapFromDib(const void* packedDib, size_t size);
// Width and height of a bitmap; 0 on failure.
QVN_API int32_t GetBitmapSize(uint32_t bitmap, int32_t* width, int32_t* height);
// A new DIB handle (global memory) holding the bitmap's pixels at bitCount
// 1, 4, 8 (grey colour tables), 24 or 32; 0 on failure.
QVN_API uint32_t BitmapToDib(uint32_t bitmap, uint16_t bitCount);

// Regions (device coordinates).
QVN_API uint32_t CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
QVN_API uint32_t CreatePolygonRgn(const DcPoint* points, int32_t count, int32_t fillMode);
QVN_API uint32_t CreatePolyPolygonRgn(const DcPoint* points, const int32_t* counts,
                                      int32_t polygons, int32_t fillMode);
QVN_API int32_t PtInRegion(uint32_t region, int32_t x, int32_t y);
QVN_API int32_t GetRgnBox(uint32_t region, DcRect* box);
QVN_API int32_t OffsetRgn(uint32_t region, int32_t dx, int32_t dy);

// Clipping (the clip is kept in device coordinates).
QVN_API int32_t SelectClipRgn(uint32_t hdc, uint32_t region);
QVN_API int32_t ExtSelectClipRgn(uint32_t hdc, uint32_t region, int32_t mode);
QVN_API int32_t IntersectClipRect(uint32_t hdc, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom);
QVN_API int32_t ExcludeClipRect(uint32_t hdc, int32_t left, int32_t top, int32_t right,
                                int32_t bottom);
QVN_API int32_t GetClipBox(uint32_t hdc, DcRect* box);
// 1 when the logical point lies inside the clip (or there is none).
QVN_API int32_t PtVisible(uint32_t hdc, int32_t x, int32_t y);

// Lines and shapes ---------------------------------------------------------

QVN_API int32_t MoveToEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old);
QVN_API int32_t LineTo(uint32_t hdc, int32_t x, int32_t y);
QVN_API int32_t Polyline(uint32_t hdc, const DcPoint* points, int32_t count);
QVN_API int32_t PolylineTo(uint32_t hdc, const DcPoint* points, uint32_t count);
QVN_API int32_t Polygon(uint32_t hdc, const DcPoint* points, int32_t count);
QVN_API int32_t PolyPolygon(uint32_t hdc, const DcPoint* points, const int32_t* counts,
                            int32_t polygons);
// count = 1 + 3n points.
QVN_API int32_t PolyBezier(uint32_t hdc, const DcPoint* points, uint32_t count);
// count = 3n points from the current position.
QVN_API int32_t PolyBezierTo(uint32_t hdc, const DcPoint* points, uint32_t count);
QVN_API int32_t Rectangle(uint32_t hdc, int32_t left, int32_t top, int32_t right, int32_t bottom);
QVN_API int32_t RoundRect(uint32_t hdc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                          int32_t width, int32_t height);
QVN_API int32_t Ellipse(uint32_t hdc, int32_t left, int32_t top, int32_t right, int32_t bottom);
QVN_API COLORREF SetPixel(uint32_t hdc, int32_t x, int32_t y, COLORREF color);
QVN_API COLORREF GetPixel(uint32_t hdc, int32_t x, int32_t y);
QVN_API int32_t FillRect(uint32_t hdc, const DcRect* rect, uint32_t brush);
QVN_API int32_t FrameRect(uint32_t hdc, const DcRect* rect, uint32_t brush);
QVN_API int32_t InvertRect(uint32_t hdc, const DcRect* rect);
// The focus frame: every other pixel of the rectangle's outline inverted,
// so that drawing it twice takes it away.
QVN_API int32_t DrawFocusRect(uint32_t hdc, const DcRect* rect);
QVN_API int32_t FillRgn(uint32_t hdc, uint32_t region, uint32_t brush);
QVN_API int32_t PaintRgn(uint32_t hdc, uint32_t region);
QVN_API int32_t InvertRgn(uint32_t hdc, uint32_t region);

// Paths.
QVN_API int32_t BeginPath(uint32_t hdc);
QVN_API int32_t EndPath(uint32_t hdc);
QVN_API int32_t AbortPath(uint32_t hdc);
QVN_API int32_t CloseFigure(uint32_t hdc);
QVN_API int32_t FillPath(uint32_t hdc);
QVN_API int32_t StrokePath(uint32_t hdc);
QVN_API int32_t StrokeAndFillPath(uint32_t hdc);
QVN_API int32_t SelectClipPath(uint32_t hdc, int32_t mode);
// The region of the closed path (device coordinates); the path is used up.
QVN_API uint32_t PathToRegion(uint32_t hdc);

// Blits and DIBs -------------------------------------------------------------

QVN_API int32_t PatBlt(uint32_t hdc, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t rop);
QVN_API int32_t BitBlt(uint32_t hdc, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t src, int32_t xSrc, int32_t ySrc, uint32_t rop);
QVN_API int32_t StretchBlt(uint32_t hdc, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t src, int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc,
                           uint32_t rop);
// The DIB calls count the source rectangle's y as the platform always has:
// from the bottom line of a bottom-up DIB (from the top of a top-down one).
// DibSourceTop turns such a y into the row counted from the top of the
// picture; it is the one place that conversion is made.
QVN_EXPORT int32_t DibSourceTop(int32_t dibHeight, bool topDown, int32_t ySrc, int32_t hSrc);
// A packed DIB drawn 1:1 from the source rectangle (xSrc, ySrc, width,
// height). Only the scan lines startScan .. startScan + scanLines - 1
// (counted like ySrc) are taken; pixels of other lines are left alone.
// Returns the number of scan lines given, 0 on failure.
QVN_API int32_t SetDIBitsToDevice(uint32_t hdc, int32_t xDst, int32_t yDst, uint32_t width,
                                  uint32_t height, int32_t xSrc, int32_t ySrc, uint32_t startScan,
                                  uint32_t scanLines, const void* packedDib, size_t size,
                                  uint32_t colorUse);
// A packed DIB's source rectangle stretched onto the destination rectangle
// (nearest neighbour) with a raster operation. Returns the source rows, 0 on
// failure.
QVN_API int32_t StretchDIBits(uint32_t hdc, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst,
                              int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc,
                              const void* packedDib, size_t size, uint32_t colorUse, uint32_t rop);

// Text (kept minimal until the text layer draws with the selected font).
QVN_API int32_t TextOutA(uint32_t hdc, int32_t x, int32_t y, const char* text, int32_t count);

// The 32-bit colour of a COLORREF as a 0xFFRRGGBB pixel.
constexpr uint32_t ColorToPixel(COLORREF c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace qvn
