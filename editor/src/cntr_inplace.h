// Editing embedded objects through their servers: the classes registered
// for insertion, the session with an object's server on the bus
// (shared/records/object_transfer.h), the item's position on the view, and
// the in-place rules of the view.
//
// A client item is edited by the program registered for the class id of
// its storage; nothing else ever gets the document's bytes. A session
// belongs to one view; at most one item is active in it. Every call to a
// server is bounded; a server that does not answer, ends, or sends what
// does not hold up is ended and leaves the object as the last change it
// sent made it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cntr_item.h"
#include "engine_records.h"

namespace tsly {

// Bounds of the waits on a server: starting it and handing it the object's
// bytes, and every other call.
constexpr int kObjectStartTimeoutMs = 30000;
constexpr int kObjectCallTimeoutMs = 10000;

// ---- Position units ---------------------------------------------------------

// What the conversion between an item's position (0.1 mm of the page) and
// the view's client pixels takes: the zoom (percent), the screen's dpi, the
// scroll position and the page margin.
struct ItemPositionMetrics {
  int32_t zoom = 100;
  int32_t dpi = 96;
  int32_t scrollX = 0, scrollY = 0;
  int32_t margin = 10;
};
// The context's (margin 0 while printing; 20 with rulers and handles shown,
// 5 with handles suppressed, 10 otherwise) for the view's screen.
ItemPositionMetrics PositionMetricsOf(const LayoutContext* context, uint32_t view);
// The scroll position and the margin apply to all four sides: the window
// keeps its size after a scroll.
Rect32 PositionFromDevice(const Rect32& device, const ItemPositionMetrics& m);
Rect32 DeviceFromPosition(const Rect32& position, const ItemPositionMetrics& m);

// ---- Registered classes ---------------------------------------------------

struct ObjectClass {
  std::string clsid;   // "{...}"
  std::string progId;
  std::string name;    // CP932, as Insert Object lists it
};
// The classes registered as insertable (CLSID\{...} with "Insertable", a
// name, a ProgID and a program), by name.
std::vector<ObjectClass> InsertableObjectClasses();
// The class registered under the class id, when it has a program to start.
std::optional<ObjectClass> RegisteredObjectClass(const std::string& clsid);
// The class's MiscStatus (0 when none is registered).
uint32_t ObjectMiscStatus(const std::string& clsid);

// ---- The container --------------------------------------------------------

// Command 57856 with a class chosen: the server makes a new object and shows
// it, then a record for it is put on the current page and it is active in
// the view. On failure string 102 is shown and nothing is inserted.
// onChanged runs after each change the server sends (the document is
// modified).
bool InsertNewObject(LayoutContext* context, const ObjectClass& cls, Handle32 view,
                     std::function<void()> onChanged = {});
// Double click: with one kind-18 record selected, its client item is opened
// with the primary verb in the view at the record's rectangle. False when no
// object is selected (the engine takes the double click). An object without
// a registered server tells the user so and goes to no program.
bool ActivateSelectedItem(LayoutContext* context, Handle32 view, std::function<void()> onChanged = {});
// The client item active in the view's document, or nullptr.
CTsy2CntrItem* GetActiveItem(const LayoutContext* context);
// A press in the view: the active item is deactivated (an inside-out object
// hidden first) and its session ends. True when there was one (the press
// does nothing else then).
bool DeactivateActiveItem(const LayoutContext* context);
// The view got the focus: an item active in place takes it on, in its
// program's window (under X11 a child of the view's native window). False
// when there is none (the view keeps the focus).
bool FocusActiveItem(const LayoutContext* context);
// The view was resized or scrolled: the active item's window follows.
void UpdateActiveItemRect(const LayoutContext* context);
// After a paint: an active item whose record is no longer on the current
// page (deleted, undone, another page shown) is closed.
void CheckActiveItem(const LayoutContext* context);
// The document goes (a new layout, another file, the end of the run): every
// session of it ends within the bounds; the changes taken stay. A program
// that does not answer its close is ended, and the user told unless the
// run ends.
void CloseObjectSessions(uint32_t document, bool runEnds = false);

}  // namespace tsly
