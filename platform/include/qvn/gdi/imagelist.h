// Image lists: numbered pictures of one size that controls draw their items
// with (list icons, state images, overlays). Each image is a 32-bit picture
// with a mask of the pixels that are drawn.
#pragma once

#include <cstdint>

#include "qvn/export.h"
#include "qvn/gdi/gdi.h"

namespace qvn {

// Creation flags: ILC_MASK keeps a mask (images added with a colour key or
// a mask bitmap); the colour depth flags are accepted and ignored, every
// image being kept at 32 bits.
constexpr uint32_t ILC_MASK = 0x0001, ILC_COLOR = 0x0000, ILC_COLOR4 = 0x0004, ILC_COLOR8 = 0x0008,
                   ILC_COLOR16 = 0x0010, ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020;
// Drawing styles: transparent leaves masked pixels alone (else they take
// the background colour); the blends mix the image with the foreground
// colour; bits 8 to 11 name an overlay (1 to 15) drawn over the image.
constexpr uint32_t ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001, ILD_BLEND25 = 0x0002, ILD_BLEND50 = 0x0004,
                   ILD_MASK = 0x0010, ILD_OVERLAYMASK = 0x0F00;
constexpr uint32_t ILD_SELECTED = ILD_BLEND50, ILD_FOCUS = ILD_BLEND25;
constexpr uint32_t INDEXTOOVERLAYMASK(uint32_t i) { return i << 8; }
// Colours of ImageList_DrawEx: none, or the list's background / the
// highlight colour.
constexpr COLORREF CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000;

// A new empty list of cx x cy images; 0 for a size that is not positive.
QVN_API uint32_t ImageList_Create(int32_t cx, int32_t cy, uint32_t flags, int32_t initial, int32_t grow);
QVN_API int32_t ImageList_Destroy(uint32_t himl);
QVN_API int32_t ImageList_GetImageCount(uint32_t himl);
QVN_API int32_t ImageList_GetIconSize(uint32_t himl, int32_t* cx, int32_t* cy);
// Adds the images a bitmap holds side by side (its width / cx of them);
// white pixels of the mask bitmap (when given) are not drawn. Returns the
// index of the first, -1 on failure.
QVN_API int32_t ImageList_Add(uint32_t himl, uint32_t bitmap, uint32_t mask);
// The same with the pixels of one colour left out.
QVN_API int32_t ImageList_AddMasked(uint32_t himl, uint32_t bitmap, COLORREF maskColor);
QVN_API int32_t ImageList_Remove(uint32_t himl, int32_t index);  // -1: all
// Makes an image the overlay of number 1 to 15.
QVN_API int32_t ImageList_SetOverlayImage(uint32_t himl, int32_t image, int32_t overlay);
// The list's background colour (CLR_NONE: masked pixels stay transparent).
QVN_API COLORREF ImageList_SetBkColor(uint32_t himl, COLORREF color);
QVN_API COLORREF ImageList_GetBkColor(uint32_t himl);
QVN_API int32_t ImageList_Draw(uint32_t himl, int32_t index, uint32_t hdc, int32_t x, int32_t y, uint32_t style);
// dx, dy 0: the image's size (a smaller size draws the top-left part).
QVN_API int32_t ImageList_DrawEx(uint32_t himl, int32_t index, uint32_t hdc, int32_t x, int32_t y, int32_t dx,
                                 int32_t dy, COLORREF background, COLORREF foreground, uint32_t style);

}  // namespace qvn
