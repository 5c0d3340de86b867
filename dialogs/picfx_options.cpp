// The sub-dialogs of the editor. Until the parameter dialogs exist, the
// parameterised commands have no dialog to ask and do nothing from a menu.
#include "picfx_options.h"

namespace qvn::dialogs {

std::unique_ptr<FxOptionAccess> MakeFxOptionAccess(TPicEffectDlg1&) { return nullptr; }
std::unique_ptr<ColorResAccess> MakeColorResAccess(TPicEffectDlg1&) { return nullptr; }

}  // namespace qvn::dialogs
