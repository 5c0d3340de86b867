// The library's detach hook: runs when the last host frees the library.
#include "hostlink.h"
#include "memotree.h"
#include "qvn/system/module.h"
#include "recorddb.h"

QVN_MODULE_DETACH_HOOK {
  qvn::recordutil::ResetIterator();
  qvn::recordutil::ResetSyncState();
  qvn::recordutil::ResetMemoTree();
  qvn::recordutil::UnbindDatabase();
}
