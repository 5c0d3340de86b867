// Test module with a detach hook; the count of its runs survives the detach
// because a freed module stays mapped.
#include "qvn/system/module.h"

namespace {
int detachCount = 0;
int loadState = 0;
}  // namespace

QVN_API int qvntest_detach_count(void) { return detachCount; }
QVN_API int qvntest_bump(void) { return ++loadState; }

QVN_MODULE_DETACH_HOOK {
  ++detachCount;
  loadState = 0;
}
