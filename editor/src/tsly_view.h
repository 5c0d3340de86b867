// The layout view: a window of the platform's window layer that draws the
// current page of the document's context through the engine's page
// painting into its back buffer, keeps its scroll sizes in step with paper
// and zoom, and hands mouse input to the engine's mouse editing.
#pragma once

#include <cstdint>
#include <QRegion>
#include <functional>
#include <string>
#include <memory>

#include "qvn/gdi/gdi_geom.h"

#include "effect_render.h"
#include "engine_host.h"
#include "engine_records.h"

class QImage;

namespace tsly {

class CTsy2Doc;

// Scroll size of a page in pixels: paper (0.1 mm) at the zoom for a screen
// resolution, grown to the items' lower-right corner (device pixels), plus
// 10 with rulers.
struct ScrollSize {
  int32_t cx, cy;
};
ScrollSize PageScrollSize(int32_t paperWidth, int32_t paperHeight, int32_t dpiX, int32_t dpiY, int32_t zoom,
                          int32_t itemsRight, int32_t itemsBottom, bool rulers);

// With the grid shown, the printer's printable area (0.1 mm from the
// paper's edge) becomes the context's printable rectangle when it is empty.
void ShowPrintableArea(LayoutContext* context);

class CTsy2View {
 public:
  // Creates the view window as a child of `parent`.
  CTsy2View(uint32_t parent, CTsy2Doc* document);
  ~CTsy2View();
  CTsy2View(const CTsy2View&) = delete;
  CTsy2View& operator=(const CTsy2View&) = delete;

  uint32_t hwnd() const { return hwnd_; }
  void setDocument(CTsy2Doc* document) { doc_ = document; }
  CTsy2Doc* document() const { return doc_; }
  // Draws the current page into a device context (the screen's, a bitmap's
  // or a printer's); printing: the page slot to draw.
  // On the screen, area: the client rectangle a paint was asked for (the
  // layout changed there); none: all of it.
  void DrawPage(uint32_t dc, bool printing, int32_t printSlot = -1, const qvn::DcRect* area = nullptr);
  // The scroll sizes for the paper at the zoom and the page's items; when
  // that moves the position (the range shrank below it), the view is drawn
  // anew there and an object active in place follows: true then.
  bool UpdateScrollSizes();
  // Repaints everything.
  void Invalidate();

  // Told after a press (font combos), after each move (pointer position)
  // and after a release that touched the selection or the layout.
  std::function<void()> onPressed;
  std::function<void(int32_t x, int32_t y)> onPosition;
  std::function<void()> onReleased;
  // A WM_CLOSE sent to the view's window: the view goes only with its
  // frame, so the frame's close decides.
  std::function<void()> onCloseRequest;
  // A right-button release the engine did not take (client point): the
  // view's pop-up menu.
  std::function<void(int32_t x, int32_t y)> onContextMenu;
  // WM_COMMAND with lParam 0 to the view's window: the frame's command
  // table runs it (the engine posts 1194, item attributes, for a new empty
  // text or effect text and for a double click); a control's notification
  // (its window in lParam) runs nothing.
  std::function<void(int id)> onCommand;

  // The active album (CP932, empty at first): set by the clip-art folder
  // command, its path handed to the picture browser.
  std::string activeAlbumTitle;
  std::string activeAlbumPath;
  // Files dropped on the view (the drop handle, valid during the call).
  std::function<void(uint32_t)> onDropFiles;

  // Draws skipped because a draw was under way (tests).
  int32_t skippedDraws() const { return skipped_; }

 private:
  intptr_t Proc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void Scroll(int32_t bar, uint16_t code);
  // After a scroll: the view drawn anew from the picture of the page.
  void ScrollContent();
  // The screen's paint: the content of `area` (client) from the picture of
  // the page (drawn anew there first when the layout changed), then the
  // rulers and a drag's feedback.
  void PaintScreen(uint32_t dc, const qvn::DcRect& area, bool contentChanged);
  // The picture of the page for a scroll size and resolution; false when it
  // would be too large (the view then draws directly).
  bool EnsureCache(const ScrollSize& size, int32_t dpiX, int32_t dpiY);
  void DropCache();
  // While the engine drags (button down), a pointer within 9 pixels of an
  // edge scrolls 20 pixels that way, again every 100 ms: true when it did.
  bool AutoScrollStep();
  bool AutoScrollBar(int32_t bar, int32_t fromStart, int32_t toEnd);
  // The engine's scroll origin follows the bars at once (mouse points).
  void NoteScrollOrigin();
  LayoutContext* Context() const;

  uint32_t hwnd_ = 0;
  CTsy2Doc* doc_ = nullptr;
  int32_t drawing_ = 0;
  int32_t skipped_ = 0;
  int32_t wheel_ = 0;  // wheel turn not yet scrolled
  // The picture of the page's content (paper, grid, items) in page pixels,
  // and the part of it drawn since the layout last changed.
  std::unique_ptr<QImage> cache_;
  uint32_t cacheDc_ = 0;
  int32_t cacheDpiX_ = 0, cacheDpiY_ = 0;
  QRegion cacheValid_;
};

// The engine's services from the shell: the private clipboard format, the
// reduced display copy through the imaging control, and picture painting
// through the dialogs library.
class ShellEngineHost : public EffectEngineHost {
 public:
  int32_t CopyToClipboard(LayoutContext* context) override;
  int32_t PasteFromClipboard(LayoutContext* context) override;
  Handle32 MakeFastDib(Handle32 dib) override;
  int32_t RenderDibRect(Handle32 window, Handle32 dc, const Rect32& rect, Handle32 dib, int32_t keepEightBit,
                        int32_t adjust) override;
  void DrawClientItem(Handle32 dc, const Rect32& rect, int32_t key, uint32_t document) override;
  int32_t AddRefClientItem(int32_t key) override;
  int32_t fastBmpSize = 256;
};

}  // namespace tsly
