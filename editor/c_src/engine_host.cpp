#include "engine_host.h"

namespace {

class NoHost final : public EngineHost {
 public:
  int32_t CopyToClipboard(LayoutContext*) override { return 0; }
  int32_t PasteFromClipboard(LayoutContext*) override { return 0; }
  int32_t RenderEffectText(LayoutContext*, EffectTextItem*, void*, void*, void*) override { return 0; }
  int32_t CopyOutline(void*, const void*) override { return 0; }
  void DrawClientItem(Handle32, const Rect32&, int32_t, uint32_t) override {}
  void ReleaseClientItem(int32_t) override {}
  int32_t AddRefClientItem(int32_t) override { return 0; }
  Handle32 MakeFastDib(Handle32) override { return 0; }
  int32_t RenderDibRect(Handle32, Handle32, const Rect32&, Handle32, int32_t, int32_t) override { return 0; }
};

NoHost g_noHost;
EngineHost* g_host = nullptr;

}  // namespace

EngineHost& Host() { return g_host ? *g_host : g_noHost; }
void SetEngineHost(EngineHost* host) { g_host = host; }
