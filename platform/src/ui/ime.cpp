// The input method's open state per control: Qt's input-method attribute
// and hints of the widget.
#include "qvn/ui/ime.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QWidget>

#include "qvn/ui/app.h"

namespace qvn {

// The context of a window is the window itself: its state lives with it.
uint32_t ImmGetContext(uint32_t hwnd) { return WidgetFromHandle(hwnd) ? hwnd : 0; }

bool ImmReleaseContext(uint32_t hwnd, uint32_t himc) { return hwnd == himc && WidgetFromHandle(hwnd); }

bool ImmGetOpenStatus(uint32_t himc) {
  const QWidget* w = WidgetFromHandle(himc);
  return w && w->testAttribute(Qt::WA_InputMethodEnabled) && !(w->inputMethodHints() & Qt::ImhPreferLatin);
}

// Closed means Latin input preferred: the input method stays enabled, so the
// user can still switch it on and type kana or kanji into the field.
bool ImmSetOpenStatus(uint32_t himc, bool open) {
  QWidget* w = WidgetFromHandle(himc);
  if (!w) return false;
  if (open) w->setAttribute(Qt::WA_InputMethodEnabled, true);
  Qt::InputMethodHints hints = w->inputMethodHints();
  hints.setFlag(Qt::ImhPreferLatin, !open);
  hints.setFlag(Qt::ImhNoPredictiveText, !open);
  w->setInputMethodHints(hints);
  if (w->hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
  return true;
}

}  // namespace qvn
