// Thread keyboard hooks over an application event filter: a key press or
// release reaches the newest hook before its widget sees it.
#include "qvn/ui/keyhook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <memory>
#include <vector>

#include "qvn/memory/handles.h"
#include "qvn/ui/app.h"
#include "ui/window_internal.h"

namespace qvn {

namespace {

struct Hook {
  HookProc proc;
};

HandleTable<Hook>& Hooks() {
  static auto* table = new HandleTable<Hook>(HandleKind::Other);
  return *table;
}

// Installed order; the newest is last.
std::vector<uint32_t>& Chain() {
  static auto* chain = new std::vector<uint32_t>;
  return *chain;
}

// Runs the chain from position `from` down (newest first).
intptr_t RunFrom(size_t from, int32_t code, uintptr_t wParam, intptr_t lParam) {
  std::vector<uint32_t>& chain = Chain();
  for (size_t i = from; i-- > 0;) {
    if (Hook* h = Hooks().Get(chain[i]); h && h->proc) return h->proc(code, wParam, lParam);
  }
  return 0;
}

// A key event travels from the focus widget up through its parents, and the
// application's filters see each step: only its first step is a key stroke.
class KeyHookFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType() || Chain().empty()) {
      return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key == last_ && type == lastType_ && key->timestamp() == lastTime_ && key->key() == lastKey_) {
      return swallowedLast_;
    }
    last_ = key;
    lastType_ = type;
    lastTime_ = key->timestamp();
    lastKey_ = key->key();
    swallowedLast_ = false;
    const uint32_t vk = ui::VirtualKeyOf(key->key());
    if (!vk) return false;
    const bool down = type == QEvent::KeyPress;
    const intptr_t flags = 1 | ((key->isAutoRepeat() || !down) ? (intptr_t{1} << 30) : 0) | (down ? 0 : kKeyReleasedBit);
    swallowedLast_ = RunFrom(Chain().size(), HC_ACTION, vk, flags) != 0;
    return swallowedLast_;
  }

 private:
  const QKeyEvent* last_ = nullptr;
  QEvent::Type lastType_ = QEvent::None;
  quint64 lastTime_ = 0;
  int lastKey_ = 0;
  bool swallowedLast_ = false;
};

void EnsureFilter() {
  static QPointer<QObject> filter;
  QApplication* app = EnsureApplication();
  if (filter || !app) return;
  filter = new KeyHookFilter(app);
  app->installEventFilter(filter);
}

}  // namespace

uint32_t SetWindowsHookExA(int32_t idHook, HookProc proc, uint32_t /*instance*/, uint32_t /*threadId*/) {
  if (idHook != WH_KEYBOARD || !proc) return 0;
  EnsureFilter();
  const uint32_t h = Hooks().Add(std::make_unique<Hook>(Hook{proc}));
  if (h) Chain().push_back(h);
  return h;
}

intptr_t CallNextHookEx(uint32_t hook, int32_t code, uintptr_t wParam, intptr_t lParam) {
  std::vector<uint32_t>& chain = Chain();
  for (size_t i = chain.size(); i-- > 0;) {
    if (chain[i] == hook) return RunFrom(i, code, wParam, lParam);
  }
  return 0;
}

bool UnhookWindowsHookEx(uint32_t hook) {
  std::vector<uint32_t>& chain = Chain();
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i] == hook) {
      chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i));
      Hooks().Remove(hook);
      return true;
    }
  }
  return false;
}

}  // namespace qvn
