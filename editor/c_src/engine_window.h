// The engine's way to the windows it draws into: invalidating a rectangle
// or a region of a window (into its back buffer, repainted once), the
// window's taking of dropped files, and whether a window still exists. The
// platform's window layer serves these unless another EngineWindows is
// installed (tests install fakes).
#pragma once

#include <cstdint>

#include "engine_records.h"
#include "qvn/ui/controls.h"

class EngineWindows {
 public:
  virtual ~EngineWindows() = default;
  // rect null: the whole client area. Nonzero when the window took it.
  virtual int32_t InvalidateRect(Handle32 /*window*/, const Rect32* /*rect*/, int32_t /*erase*/) { return 0; }
  // region: a drawing-layer region in client pixels, still the caller's.
  virtual int32_t InvalidateRgn(Handle32 /*window*/, Handle32 /*region*/, int32_t /*erase*/) { return 0; }
  virtual void DragAcceptFiles(Handle32 /*window*/, int32_t /*accept*/) {}
  virtual int32_t IsWindow(Handle32 /*window*/) { return 0; }
  // The window's client rectangle; 0 when there is no such window.
  virtual int32_t GetClientRect(Handle32 /*window*/, Rect32* /*rect*/) { return 0; }
};

// The installed window services (never null).
EngineWindows& Windows();
// Installs the window layer's services (null removes them). They must
// outlive their use.
void SetEngineWindows(EngineWindows* windows);

// Invalidates the polygon's region (client pixels) under the fill mode
// (ALTERNATE 1, WINDING 2). Nonzero when the window took it.
int32_t InvalidatePolygon(Handle32 window, const Point32* points, int32_t count, int32_t fillMode, int32_t erase);
// Invalidates, without erasing, the four strips 2 * (margin + 1) wide
// along the frame's edges: where a frame's outline and handles were drawn.
void InvalidateFrameEdges(Handle32 window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t margin);

// The owner-draw record a control hands its owner: the window layer's.
using DRAWITEMSTRUCT = qvn::DRAWITEMSTRUCT;

// With draw nonzero, draws a focus rectangle one pixel inside the item's
// rectangle (drawn twice, it is gone again).
void DrawFocusFrame(const DRAWITEMSTRUCT* record, int32_t draw);
