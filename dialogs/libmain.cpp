// The library's detach hook: runs when the last host frees the library.
#include "libapp.h"
#include "qvn/module.h"
#ifdef QVN_TSY_WITH_IMAGING
#include "leadload.h"
#endif

QVN_MODULE_DETACH_HOOK {
#ifdef QVN_TSY_WITH_IMAGING
  qvn::dialogs::ForgetQuestionForm();
#endif
  qvn::shared::ResetLibraryApp();
}
