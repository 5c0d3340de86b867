/*
 * Supports dialog forms in three ways: it locks a form's size, turns F1 into a help callback, and
 * checks that a field holds an integer in range. A help context is a dynamic property on a widget,
 * so setting it and looking it up on a key press share no other state. The range check parses the
 * field's text first, and on failure it reports the allowed range and puts the user back in the
 * field.
 */
#include "qvn/ui/forms.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"
#include "ui/window_internal.h"

namespace qvn {

namespace {

constexpr const char* kHelpContextProperty = "helpContext";

// Catches F1 on the widgets it watches.
class F1Filter : public QObject {
 public:
  F1Filter(QObject* parent, std::function<void(uint32_t)> show) : QObject(parent), show_(std::move(show)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        watched->isWidgetType()) {
      show_(HelpContextOf(static_cast<QWidget*>(watched)));
      // Consumed here, so the key doesn't travel on to the watched parents and show the help
      // again.
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(uint32_t)> show_;
};

}  // namespace

void FixDialogSize(QDialog& form) {
  form.setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  // With a layout the form follows its size hint and still adapts when the contents change.
  // Without one the current size is frozen, so it must be set before the call.
  if (QLayout* layout = form.layout()) {
    layout->setSizeConstraint(QLayout::SetFixedSize);
  } else {
    form.setFixedSize(form.size());
  }
}

void SetHelpContext(QWidget& widget, uint32_t context) { widget.setProperty(kHelpContextProperty, context); }

uint32_t HelpContextOf(const QWidget* widget) {
  // The nearest widget with the property wins, even if its value is 0. The search ends at the
  // window, so a dialog never takes the context of its owner.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kHelpContextProperty);
    if (v.isValid()) return v.toUInt();
    if (w->isWindow()) break;
  }
  return 0;
}

void InstallF1Help(QWidget& form, std::function<void(uint32_t context)> show) {
  auto* filter = new F1Filter(&form, std::move(show));
  form.installEventFilter(filter);
  // Only children that exist now are watched; call this after the form is built.
  for (QWidget* child : form.findChildren<QWidget*>()) child->installEventFilter(filter);
}

std::string IntRangeMessage(int32_t min, int32_t max) {
  char text[96];
  std::snprintf(text, sizeof text, Sj("%d から %d までの整数を入力してください。"), min, max);
  return text;
}

namespace ui {

std::optional<int64_t> FieldInteger(const QString& text, bool separators) {
  const QString t = text.trimmed();
  int i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == QChar(0xFF0D))) negative = true, ++i;
  else if (i < t.size() && (t[i] == '+' || t[i] == QChar(0xFF0B))) ++i;
  int64_t v = 0;
  bool digits = false;
  for (; i < t.size(); ++i) {
    if (separators && (t[i] == ',' || t[i] == QChar(0xFF0C))) continue;
    const int d = t[i].digitValue();  // full-width digits too
    if (d < 0) return std::nullopt;
    // The cap of 2^40 keeps a long row of digits from overflowing, yet stays far outside the
    // 32-bit range, so CheckIntRange still refuses it.
    v = std::min<int64_t>(v * 10 + d, int64_t(1) << 40);
    digits = true;
  }
  if (!digits) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace ui

std::optional<int32_t> CheckIntRange(QLineEdit& field, int32_t min, int32_t max, std::string_view captionSjis) {
  const std::optional<int64_t> v = ui::FieldInteger(field.text(), false);
  if (v && *v >= min && *v <= max) return static_cast<int32_t>(*v);
  ShowMessageBox(WindowHandleOf(field.window()), IntRangeMessage(min, max), captionSjis, MB_OK | MB_ICONEXCLAMATION);
  field.setFocus(Qt::OtherFocusReason);
  field.selectAll();
  return std::nullopt;
}

}  // namespace qvn
