// The library's detach hook: runs when the last host frees the library.
#include "libapp.h"
#include "qvn/boundary.h"
#include "qvn/system/module.h"
#include "effectoptions.h"
#include "imgload.h"
#include "lxctrl.h"

QVN_MODULE_DETACH_HOOK {
  qvn::AtBoundary([] {
    qvn::dialogs::ForgetBrowserLink();
    qvn::dialogs::ForgetQuestionForm();
    qvn::dialogs::ResetEffectOptionTable();
    qvn::shared::ResetLibraryApp();
  });
}
