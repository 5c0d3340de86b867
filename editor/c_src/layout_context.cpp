/*
 * Manages a document's context: its page slots, which page is current, and the start and end of
 * the engine around it. Slots hold engine ids rather than pointers, and each access resolves the
 * id again, so a page freed elsewhere reads as absent. LayoutOpen prepares the shared templates
 * and fonts for the first document and adds a page; LayoutDropPage removes one and closes the gap;
 * LayoutClose drops them all and can end the engine too. The current page is kept both as a slot
 * index and as an id, and the two must change together.
 */
#include "layout_context.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "edit_undo.h"
#include "engine_memory.h"
#include "engine_window.h"
#include "font_list.h"
#include "item_kind.h"
#include "item_list.h"
#include "item_templates.h"
#include "qvn/text/clock.h"
#include "qvn/text/text.h"

namespace {

std::string& StartDirectory() {
  static std::string dir;
  return dir;
}
Handle32 g_dropWindow = 0;
// Stays set after the drop window is released, so a later window takes over the role only once
// LayoutClose has ended the whole engine.
bool g_dropWindowTaken = false;

int SlotOf(const LayoutContext& c, EngineId page) {
  for (int i = 0; i < kPageSlots; ++i)
    if (page && c.pages[i] == page) return i;
  return -1;
}

void RememberCurrentDirectory() {
  std::vector<char> buf(4096);
  // If the directory cannot be read, the one remembered before is kept.
  if (::getcwd(buf.data(), buf.size())) StartDirectory() = buf.data();
}

void NamePage(LayoutPage& page) {
  const std::string name = PageDefaultName(qvn::NowUnix());
  qvn::CopyToField(page.name, sizeof page.name, name);
}

}  // namespace

std::string PageDefaultName(int64_t unixSeconds) {
  if (!EngineTemplatesLive() && !EngineInitTemplates()) return {};
  const LayoutPage& tmpl = *ItemTemplates.page;
  const std::string format = qvn::FieldText(tmpl.name, sizeof tmpl.name);
  const std::tm when = PageNameTime(unixSeconds);
  char buf[256];
  // strftime returns 0 when the result does not fit the buffer, and the name is then empty.
  const size_t n = format.empty() ? 0 : std::strftime(buf, sizeof buf, format.c_str(), &when);
  return std::string(buf, n);
}

std::tm PageNameTime(int64_t unixSeconds) {
  if (std::getenv("TZ")) {
    // The C library reads TZ once; a zone set since then must be taken up.
    ::tzset();
    return qvn::LocalTime(unixSeconds);
  }
  // Shifting by 32400 seconds and reading the result as UTC gives Japan time without touching the
  // zone: second 54000, 15:00 UTC, becomes 00:00 of the next day.
  const std::time_t japan = static_cast<std::time_t>(unixSeconds + 9 * 3600);
  std::tm tm{};
  gmtime_r(&japan, &tm);
  return tm;
}

const std::string& EngineStartDirectory() { return StartDirectory(); }
Handle32 EngineDropWindow() { return g_dropWindow; }

LayoutContext* LayoutContextNew(Handle32 window) {
  auto* c = EngineNew<LayoutContext>();
  if (!c) return nullptr;
  c->window = window;
  c->zoom = 100;
  c->gridShown = 1;
  c->rulersShown = 1;
  c->gridX = 10;
  c->gridY = 10;
  c->snapToGrid = 0;
  c->printable = Rect32{0, 0, 0, 0};
  return c;
}

LayoutContext* LayoutOpen(Handle32 window, int32_t first) {
  if (first) {
    RememberCurrentDirectory();
    // The result is not checked here because LayoutAddPage tries again and fails if there are
    // still no templates.
    EngineInitTemplates();
    FontListBuild();
  }
  LayoutContext* c = LayoutContextNew(window);
  if (!c) return nullptr;
  if (!LayoutAddPage(c)) {
    EngineFree(c);
    return nullptr;
  }
  // Reached only when the page was added, so a failed open does not claim the drop window.
  if (window && !g_dropWindowTaken) {
    g_dropWindow = window;
    g_dropWindowTaken = true;
    Windows().DragAcceptFiles(window, 1);
  }
  return c;
}

LayoutPage* LayoutAddPage(LayoutContext* context) {
  if (!context) return nullptr;
  int slot = -1;
  for (int i = 0; i < kPageSlots; ++i) {
    // The test resolves the id, so a slot whose page has been freed elsewhere counts as free too.
    if (!LayoutPageAt(context, i)) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return nullptr;
  if (!EngineTemplatesLive() && !EngineInitTemplates()) return nullptr;
  auto* page = EngineNew<LayoutPage>();
  if (!page) return nullptr;
  const LayoutPage& tmpl = *ItemTemplates.page;
  *page = tmpl;
  const EngineId id = EngineIdOf(page);
  context->pages[slot] = id;
  context->currentIndex = slot;
  context->currentPage = id;
  // Must follow the template copy, which leaves the unexpanded date format in the name field.
  NamePage(*page);
  // Further pages take the paper of slot 0: with an A4 base, 2100 by 2970, the new page is A4 as
  // well. The first page keeps the template's paper.
  const LayoutPage* base = LayoutPageAt(context, 0);
  if (base && base != page) {
    std::memcpy(page->paperName, base->paperName, sizeof page->paperName);
    page->paperWidth = base->paperWidth;
    page->paperHeight = base->paperHeight;
  }
  // Adding a page therefore also discards the undo copy.
  LayoutSetModified(context, 0);
  return page;
}

LayoutPage* LayoutDropPage(LayoutContext* context, LayoutPage* page, int32_t recreate) {
  if (!context) return nullptr;
  const int slot = page ? SlotOf(*context, EngineIdOf(page)) : -1;
  if (slot < 0) return LayoutCurrentPage(context);  // not a page of this context

  // Needs the page still intact, so it comes before the items and the page are freed.
  UndoForgetPage(context, page);
  const EngineId items = page->items;
  // The list is detached first, so the page does not refer to items while they are being deleted.
  page->items = 0;
  page->currentItem = 0;
  ItemListDelete(context, items);
  EngineFree(page);
  context->pages[slot] = 0;

  if (slot == context->currentIndex) {
    int used = -1;
    for (int i = 0; i < kPageSlots && used < 0; ++i)
      if (LayoutPageAt(context, i)) used = i;
    if (used >= 0) {
      context->currentIndex = used;
    } else {
      context->currentIndex = 0;
      // All slots are empty at this point, so the new page lands in slot 0 and becomes the base
      // page.
      if (recreate) LayoutAddPage(context);
    }
  }
  LayoutPage* current = LayoutPageAt(context, context->currentIndex);
  context->currentPage = EngineIdOf(current);
  if (current) current->currentItem = 0;
  LayoutCompactPages(context);
  return LayoutCurrentPage(context);
}

void LayoutCompactPages(LayoutContext* context) {
  if (!context) return;
  bool moved = true;
  while (moved) {
    moved = false;
    for (int i = 0; i < kPageSlots - 1; ++i) {
      // With pages A, B, C and C current, dropping A moves B to slot 0 and C to slot 1, and the
      // index follows from 2 to 1. The current page's id needs no change. A gap of several slots
      // closes by one slot per pass, hence the outer loop.
      if (!context->pages[i] && context->pages[i + 1]) {
        context->pages[i] = context->pages[i + 1];
        context->pages[i + 1] = 0;
        if (context->currentIndex == i + 1) context->currentIndex = i;
        moved = true;
      }
    }
  }
}

int32_t LayoutClose(LayoutContext* context, int32_t all) {
  if (!context) return 1;
  if (context->window && g_dropWindow) {
    // A window that is gone takes nothing any more; its handle is forgotten
    // all the same.
    if (Windows().IsWindow(g_dropWindow)) Windows().DragAcceptFiles(g_dropWindow, 0);
    g_dropWindow = 0;
  }
  // Runs from the top because each drop compacts the slots: going upwards, the next page would
  // slide into the slot just visited and be skipped.
  for (int i = kPageSlots - 1; i >= 0; --i) {
    if (LayoutPage* page = LayoutPageAt(context, i)) LayoutDropPage(context, page, 0);
  }
  // Pages whose ids went stale elsewhere leave nothing behind.
  for (int i = 0; i < kPageSlots; ++i) context->pages[i] = 0;
  // The thumbnail read from a file is in no page's list: it goes with its
  // context, DIB and all.
  const EngineId thumbnail = context->thumbnail;
  context->thumbnail = 0;
  ItemDelete(context, EngineGet<ItemHeader>(thumbnail));
  // The engine's end takes the undo copy with it (and what it owns).
  if (all) UndoFree(context);
  EngineFree(context);
  if (all) {
    // The engine's whole life ends here: the next first LayoutOpen starts
    // afresh, drop window included.
    g_dropWindowTaken = false;
    // Comes before EngineFreeAll, since it looks up each template's block by id to decide what to
    // free.
    EngineFreeTemplates();
    FontListFree();
    EngineFreeAll();
  }
  return 0;
}

ItemNode* LayoutFirstUsedPage(const LayoutContext* context, int32_t* index) {
  // Set before the search, so an index of kPageSlots means that no page has items.
  if (index) *index = kPageSlots;
  if (!context) return nullptr;
  for (int i = 0; i < kPageSlots; ++i) {
    const LayoutPage* page = LayoutPageAt(context, i);
    if (!page) continue;
    if (ItemNode* list = ListFromId(page->items)) {
      if (index) *index = i;
      return list;
    }
  }
  return nullptr;
}

void LayoutSetModified(LayoutContext* context, int32_t value) {
  if (!context) return;
  context->modified = value;
  // A saved or fresh document has nothing to go back to.
  if (value == 0) UndoFree(context);
}

LayoutPage* LayoutPageAt(const LayoutContext* context, int slot) {
  if (!context || slot < 0 || slot >= kPageSlots) return nullptr;
  return EngineGet<LayoutPage>(context->pages[slot]);
}

LayoutPage* LayoutCurrentPage(const LayoutContext* context) {
  // Resolves the stored id, not the slot at currentIndex, so code that changes only the index
  // still gets the former page.
  return context ? EngineGet<LayoutPage>(context->currentPage) : nullptr;
}
