// The editor's two sub-dialogs (effect parameters, colour resolution) as the
// editor's commands use them; made for one editor run.
#pragma once

#include <memory>

#include "picfx.h"

namespace qvn::dialogs {

std::unique_ptr<FxOptionAccess> MakeFxOptionAccess(TPicEffectDlg1& editor);
std::unique_ptr<ColorResAccess> MakeColorResAccess(TPicEffectDlg1& editor);

}  // namespace qvn::dialogs
