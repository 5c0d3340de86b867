// Test module without a detach hook and with a single export.
#include <cstdlib>

#include "qvn/export.h"

QVN_API int qvntest_answer(void) { return 42; }

// Uses libc so that its symbols are within reach of a lookup on this module.
QVN_API void* qvntest_alloc(unsigned n) { return std::malloc(n); }
