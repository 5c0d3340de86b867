#include "qvn/ui/forms.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QVariant>
#include <QWidget>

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
  if (QLayout* layout = form.layout()) {
    layout->setSizeConstraint(QLayout::SetFixedSize);
  } else {
    form.setFixedSize(form.size());
  }
}

void SetHelpContext(QWidget& widget, uint32_t context) { widget.setProperty(kHelpContextProperty, context); }

uint32_t HelpContextOf(const QWidget* widget) {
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
  for (QWidget* child : form.findChildren<QWidget*>()) child->installEventFilter(filter);
}

}  // namespace qvn
