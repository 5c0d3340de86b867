// The engine's one way back into the editor shell: the nine services the
// shell provides (clipboard format, effect-text rendering, OLE 2 client
// items, picture painting). The shell installs its implementation at start;
// until then, and after it is removed, every call answers "not done", which
// is also what each service does until a host overrides it.
#pragma once

#include <cstdint>

#include "engine_records.h"

class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // Writes the private clipboard format of the context's current page and
  // hands it to the open clipboard: 1 stored, 0 not.
  virtual int32_t CopyToClipboard(LayoutContext* /*context*/) { return 0; }
  // Reads the private format into the current page: 1 done or nothing there,
  // 0 when the data cannot be read.
  virtual int32_t PasteFromClipboard(LayoutContext* /*context*/) { return 0; }
  // Draws an effect-text item into the DC the context draws with, keeping
  // its caches and working copy up to date.
  virtual int32_t RenderEffectText(LayoutContext* /*context*/, EffectTextItem* /*item*/, void* /*workCopy*/,
                                   void* /*textCache*/, void* /*shadowCache*/) {
    return 0;
  }
  // Gives the destination outline cache its own copies of the source's
  // blocks: 1 / 0.
  virtual int32_t CopyOutline(void* /*destinationCache*/, const void* /*sourceCache*/) { return 0; }
  // OLE 2 client items of the shell's documents, by key.
  virtual void DrawClientItem(Handle32 /*dc*/, const Rect32& /*rect*/, int32_t /*key*/,
                              uint32_t /*document*/) {}
  virtual void ReleaseClientItem(int32_t /*key*/) {}
  virtual int32_t AddRefClientItem(int32_t /*key*/) { return 0; }
  // The reduced display copy of a DIB (a new DIB handle) or 0.
  virtual Handle32 MakeFastDib(Handle32 /*dib*/) { return 0; }
  // Paints a DIB into a device rectangle; nonzero when it painted.
  virtual int32_t RenderDibRect(Handle32 /*window*/, Handle32 /*dc*/, const Rect32& /*rect*/,
                                Handle32 /*dib*/, int32_t /*keepEightBit*/, int32_t /*adjust*/) {
    return 0;
  }
};

// The installed host (never null: a host that does nothing stands in).
EngineHost& Host();
// Installs the shell's host (null removes it). The host must outlive its use.
void SetEngineHost(EngineHost* host);
