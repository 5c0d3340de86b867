// What every form of the libraries shares: a dialog border keeps the form at
// the size its layout gives it, and F1 on a control asks for that control's
// help context.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qvn/export.h"

class QDialog;
class QLineEdit;
class QWidget;

namespace qvn {

// A form with a dialog border: neither the user nor the window manager can
// resize it; it keeps the size of its layout (or its present size).
QVN_EXPORT void FixDialogSize(QDialog& form);

// The help context of a control (stored with SetHelpContext).
QVN_EXPORT void SetHelpContext(QWidget& widget, uint32_t context);
// The context of the widget, else of its nearest parent that has one; 0 none.
QVN_EXPORT uint32_t HelpContextOf(const QWidget* widget);

// F1 pressed in the form or any of its present controls calls `show` with the
// help context of the control that had the key.
QVN_EXPORT void InstallF1Help(QWidget& form, std::function<void(uint32_t context)> show);

// The framework's check of a whole-number field on OK: the field's number
// (digits, full-width ones too, with an optional sign) when it lies in
// min..max; otherwise the message "%d から %d までの整数を入力してください。"
// (OK, exclamation icon, caption given in CP932), the field gets the focus
// with its text selected, and nullopt (the dialog stays open).
QVN_EXPORT std::optional<int32_t> CheckIntRange(QLineEdit& field, int32_t min, int32_t max,
                                                std::string_view captionSjis);
// The framework's range message for min..max (CP932).
QVN_EXPORT std::string IntRangeMessage(int32_t min, int32_t max);

}  // namespace qvn
