// Painting of windows. Each window of this layer has an RGB32 back buffer
// the size of its client area. Invalidating marks an area; the next paint
// pass (from the event loop, or UpdateWindow at once) sends WM_PAINT, whose
// handler draws between BeginPaint and EndPaint into the buffer clipped to
// the marked area; a Qt paint event only copies the buffer to the screen.
// Drawing through GetDC lands in the buffer and shows after ReleaseDC.
#pragma once

#include <cstdint>

#include "qvn/export.h"
#include "qvn/gdi/gdi_geom.h"

class QImage;

namespace qvn {

struct PAINTSTRUCT {
  uint32_t hdc;
  bool fErase;     // the background still needs erasing (the erase failed or was not asked for)
  DcRect rcPaint;  // bounding box of the area to paint, client coordinates
};

// Marks a rectangle of the client area (nullptr: all of it) for painting;
// with erase, WM_ERASEBKGND comes before the paint. False for no window.
QVN_EXPORT bool InvalidateRect(uint32_t hwnd, const DcRect* rect, bool erase);
// Marks a region (a GDI region handle, client coordinates; 0: all).
QVN_EXPORT bool InvalidateRgn(uint32_t hwnd, uint32_t region, bool erase);
QVN_EXPORT bool ValidateRect(uint32_t hwnd, const DcRect* rect);
// The bounding box of the marked area; false (and an empty box) when none.
QVN_EXPORT bool GetUpdateRect(uint32_t hwnd, DcRect* rect);

// Starts painting: a context on the back buffer clipped to the marked area,
// which becomes unmarked; erases first when that was asked for. 0 on failure.
QVN_EXPORT uint32_t BeginPaint(uint32_t hwnd, PAINTSTRUCT* ps);
// Ends painting: deletes the context and shows what was drawn.
QVN_EXPORT bool EndPaint(uint32_t hwnd, const PAINTSTRUCT* ps);
// Runs the paint pass now when an area is marked (sends WM_PAINT).
QVN_EXPORT bool UpdateWindow(uint32_t hwnd);

// A context on the window's client area (its back buffer), unclipped; give it
// back with ReleaseDC, which shows what was drawn. 0 for no window.
QVN_EXPORT uint32_t GetDC(uint32_t hwnd);
QVN_EXPORT int32_t ReleaseDC(uint32_t hwnd, uint32_t hdc);

// Scrolls the client area's pixels (or those of `scroll`, clipped to
// `clip`) by dx, dy and marks what was uncovered (with erase when asked).
// Returns the kind of the uncovered region (NULLREGION, SIMPLEREGION,
// COMPLEXREGION) or RGN_ERROR (0).
constexpr uint32_t SW_INVALIDATE = 0x0002, SW_ERASE = 0x0004;
QVN_EXPORT int32_t ScrollWindowEx(uint32_t hwnd, int32_t dx, int32_t dy, const DcRect* scroll,
                                  const DcRect* clip, uint32_t updateRegion, DcRect* updateRect,
                                  uint32_t flags);
QVN_EXPORT bool ScrollWindow(uint32_t hwnd, int32_t dx, int32_t dy, const DcRect* scroll,
                             const DcRect* clip);

// Update locks: WM_SETREDRAW on any window. While a window's redraw is off
// nothing of it is repainted; marks are kept and painted when it is turned
// on again. LockWindowUpdate locks one window at a time (0 unlocks).
QVN_EXPORT bool LockWindowUpdate(uint32_t hwnd);

// The back buffer of a window of this layer (nullptr for other windows);
// for tests and for copying what a window shows.
QVN_EXPORT const QImage* WindowBackBuffer(uint32_t hwnd);

}  // namespace qvn
