#include "engine_host.h"

namespace {

EngineHost g_noHost;  // every service "not done"
EngineHost* g_host = nullptr;

}  // namespace

EngineHost& Host() { return g_host ? *g_host : g_noHost; }
void SetEngineHost(EngineHost* host) { g_host = host; }
