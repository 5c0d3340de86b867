// The library's detach hook: runs when the last host frees the library.
#include "qvn/system/module.h"
#include "recorddb.h"

QVN_MODULE_DETACH_HOOK { qvn::recordutil::UnbindDatabase(); }
