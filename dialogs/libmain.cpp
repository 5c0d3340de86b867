// The library's detach hook: runs when the last host frees the library.
#include "leadload.h"
#include "libapp.h"
#include "qvn/module.h"

QVN_MODULE_DETACH_HOOK {
  qvn::dialogs::ForgetQuestionForm();
  qvn::shared::ResetLibraryApp();
}
