// The export of the picture-effect editor.
#include <memory>

#include "libapp.h"
#include "picfx.h"
#include "picfx_options.h"
#include "qvn/boundary.h"
#include "qvn/ui/app.h"

QVN_API uint32_t DoPicEffectDlg(uint32_t picture) {
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    using namespace qvn::dialogs;
    qvn::EnsureApplication();
    // The editor and its two sub-dialogs live for this call; the dialogs
    // (the editor's children) go first.
    auto editor = std::make_unique<TPicEffectDlg1>(qvn::shared::FormParent(), nullptr, nullptr);
    std::unique_ptr<FxOptionAccess> options = MakeFxOptionAccess(*editor);
    std::unique_ptr<ColorResAccess> colorRes = MakeColorResAccess(*editor);
    editor->SetAccess(options.get(), colorRes.get());
    const uint32_t result = editor->Execute(picture);
    editor->SetAccess(nullptr, nullptr);
    return result;
  });
}
