// The process's one QApplication, window handles, the library application
// objects, key state, the wait cursor and the JSON-line logs of the user
// interface.
#include "qvn/ui/app.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "qvn/memory/handles.h"
#include "qvn/text/text.h"
#include "ui/names_store.h"
#include "ui/ui_internal.h"

extern char* program_invocation_name;  // glibc: argv[0] of the process

namespace qvn {

namespace {

// Everything process-wide here is created on first use and never destroyed:
// static destructors run in an order we do not control (and after Qt's own),
// so none of ours may touch Qt at exit.
std::mutex& AppMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Argument storage of the application we create. QApplication keeps argc by
// reference and argv by pointer for its whole life, so both live as long as
// the process (plain arrays: nothing to destroy).
int g_argc = 0;
char g_arg0[256];
char g_argPlatform[] = "-platform";
char g_argPlatformName[] = "offscreen";
char g_argXcb[] = "xcb;offscreen";  // a display that cannot be reached must not abort the host
char* g_argv[4];

QPointer<QApplication>* g_filteredApp = nullptr;  // the application our key filter is on

std::atomic<bool> g_escapePending{false};
std::atomic<int> g_keyOverride{-1};  // bit 0 shift, bit 1 ctrl; -1 when not overridden

// Notes every Escape key press anywhere in the application.
class KeyWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      g_escapePending.store(true);
    }
    return QObject::eventFilter(watched, event);
  }
};

// Keeps this library mapped until the process ends: a host may dlclose the
// module that brought us in, but the application, its platform plugin threads
// and our exit handler live on.
void PinLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&EnsureApplication), &info) && info.dli_fname) {
    if (!dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
      std::fprintf(stderr, "qvn: cannot pin %s: %s\n", info.dli_fname, dlerror());
    }
  }
}

// Set while the process exits. The application we create is never destroyed:
// at exit Qt's own lazily made objects are already gone, and destroying the
// application after them crashes. So at exit nothing of ours touches widgets.
std::atomic<bool> g_exiting{false};
void MarkExiting() { g_exiting.store(true); }

void ChoosePlatformArguments() {
  const char* name = program_invocation_name && *program_invocation_name ? program_invocation_name : "qvn";
  std::snprintf(g_arg0, sizeof g_arg0, "%s", name);
  g_argv[0] = g_arg0;
  g_argc = 1;
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || !*qpa) {
    // Passed as an argument rather than put into the environment, so that
    // programs we start decide for themselves.
    const char* display = std::getenv("DISPLAY");
    g_argv[g_argc++] = g_argPlatform;
    g_argv[g_argc++] = (display && *display) ? g_argXcb : g_argPlatformName;
  }
  g_argv[g_argc] = nullptr;
}

void InstallKeyWatcher(QApplication* app) {
  if (!g_filteredApp) g_filteredApp = new QPointer<QApplication>;
  if (g_filteredApp->data() == app) return;
  *g_filteredApp = app;
  app->installEventFilter(new KeyWatcher(app));
}

// Qt's own labels (file dialogs, standard buttons) in Japanese, like every
// text of the suite, whatever the user's locale; without the translation
// files they stay English.
void InstallJapaneseLabels(QApplication* app) {
  auto* translator = new QTranslator(app);
  if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app->installTranslator(translator);
  else
    delete translator;
}

}  // namespace

QApplication* EnsureApplication() {
  std::lock_guard<std::mutex> lock(AppMutex());
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    auto* app = qobject_cast<QApplication*>(existing);
    if (!app) {
      static bool warned = false;
      if (!warned) std::fprintf(stderr, "qvn: the host's application object is not a QApplication\n");
      warned = true;
      return nullptr;
    }
    InstallKeyWatcher(app);
    return app;
  }
  PinLibrary();
  ChoosePlatformArguments();
  auto* app = new QApplication(g_argc, g_argv);  // lives as long as the process
  std::atexit(MarkExiting);  // runs before the exit handlers of everything loaded so far
  InstallKeyWatcher(app);
  InstallJapaneseLabels(app);
  return app;
}

// ---------------------------------------------------------------------------
// Window handles

namespace {

// Window handles are unique on the desktop while their window lives (other
// processes address our windows by them): the low 28 bits come from the
// session-wide allocator, which never hands a number out twice, so a handle
// of a destroyed window stays stale instead of naming a new one.
struct WindowTable {
  std::mutex mu;
  std::unordered_map<uint32_t, QPointer<QWidget>> live;
};
WindowTable& Windows() {
  static auto* table = new WindowTable;
  return *table;
}
constexpr char kHandleProperty[] = "_qvn_hwnd";
constexpr uint32_t kWindowKindBits = static_cast<uint32_t>(HandleKind::Window) << 28;

}  // namespace

uint32_t WindowHandleOf(QWidget* widget) {
  if (!widget) return 0;
  bool ok = false;
  uint32_t h = widget->property(kHandleProperty).toUInt(&ok);
  if (ok && h && WidgetFromHandle(h) == widget) return h;
  const uint32_t number = ui::AllocateWindowNumber();
  if (!number) return 0;
  h = kWindowKindBits | number;
  {
    WindowTable& t = Windows();
    std::lock_guard<std::mutex> lock(t.mu);
    t.live[h] = widget;
  }
  widget->setProperty(kHandleProperty, h);
  QObject::connect(widget, &QObject::destroyed, [h] {
    WindowTable& t = Windows();
    std::lock_guard<std::mutex> lock(t.mu);
    t.live.erase(h);
  });
  return h;
}

QWidget* WidgetFromHandle(uint32_t hwnd) {
  if (KindOfHandle(hwnd) != HandleKind::Window) return nullptr;
  WindowTable& t = Windows();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.live.find(hwnd);
  return it == t.live.end() ? nullptr : it->second.data();
}

uint32_t ForegroundWindow() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  return WindowHandleOf(QApplication::activeWindow());
}

// ---------------------------------------------------------------------------
// Library application objects

struct LibraryApp::Forms {
  QList<QPointer<QWidget>> list;
  bool exitWatched = false;
};

LibraryApp::LibraryApp(std::string name) : name_(std::move(name)), forms_(new Forms) {}

LibraryApp::~LibraryApp() {
  // A module freed while the application runs takes its forms with it (their
  // code goes away with the module); at process exit the forms are left to
  // the end of the process.
  deleteForms();
  delete forms_;
}

QWidget* LibraryApp::ownerWidget() const { return WidgetFromHandle(owner_); }

void LibraryApp::adopt(QWidget* form) {
  if (!form) return;
  if (!forms_->exitWatched) {
    // Registered after this object's own exit handler, so it runs before it:
    // a static object's destructor then knows that the process is ending.
    forms_->exitWatched = true;
    std::atexit(MarkExiting);
  }
  forms_->list.removeAll(nullptr);
  for (const QPointer<QWidget>& p : forms_->list) {
    if (p == form) return;
  }
  forms_->list.append(form);
}

void LibraryApp::deleteForms() {
  QList<QPointer<QWidget>> forms;
  forms.swap(forms_->list);
  // Without the application, or while the process exits, widgets cannot be
  // deleted safely any more.
  if (!QCoreApplication::instance() || g_exiting.load()) return;
  for (QPointer<QWidget>& p : forms) {
    // Deleting one form may already have deleted another (a child form).
    if (QWidget* w = p.data()) delete w;
  }
}

// ---------------------------------------------------------------------------
// Key state

bool ShiftDown() {
  int o = g_keyOverride.load();
  if (o >= 0) return o & 1;
  if (!EnsureApplication()) return false;
  return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

bool CtrlDown() {
  int o = g_keyOverride.load();
  if (o >= 0) return o & 2;
  if (!EnsureApplication()) return false;
  return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

bool EscapePressedSinceLastQuery() {
  EnsureApplication();  // the key watcher is installed with the application
  return g_escapePending.exchange(false);
}

void SetKeyStateForTest(bool shift, bool ctrl, bool escapePending) {
  g_keyOverride.store((shift ? 1 : 0) | (ctrl ? 2 : 0));
  g_escapePending.store(escapePending);
}

// ---------------------------------------------------------------------------
// Wait cursor and events

namespace {
int g_waitDepth = 0;  // user-interface thread only
}

void BeginWaitCursor() {
  if (!EnsureApplication()) return;
  if (g_waitDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void EndWaitCursor() {
  if (g_waitDepth <= 0) return;  // an End without its Begin changes nothing
  if (--g_waitDepth == 0 && QCoreApplication::instance()) QApplication::restoreOverrideCursor();
}

namespace {
std::atomic<bool> g_runEnding{false};
}

void EndRun(int code) {
  g_runEnding.store(true);
  if (QCoreApplication::instance()) QCoreApplication::exit(code);
}

bool RunEnding() { return g_runEnding.load(); }

void ResumeRunForTest() {
  g_runEnding.store(false);
  // Entering and leaving the application's loop makes new loops run again.
  if (QCoreApplication::instance()) {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
}

void ProcessPendingEvents() {
  if (!EnsureApplication()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---------------------------------------------------------------------------
// JSON lines

namespace ui {

namespace {

void AppendEscaped(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

void JsonLine::key(std::string_view k) {
  if (text_.size() > 1) text_ += ',';
  AppendEscaped(text_, k);
  text_ += ':';
}

JsonLine& JsonLine::str(std::string_view k, std::string_view utf8) {
  key(k);
  AppendEscaped(text_, utf8);
  return *this;
}

JsonLine& JsonLine::num(std::string_view k, int64_t value) {
  key(k);
  text_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::boolean(std::string_view k, bool value) {
  key(k);
  text_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::strList(std::string_view k, const std::vector<std::string>& utf8) {
  key(k);
  text_ += '[';
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (i) text_ += ',';
    AppendEscaped(text_, utf8[i]);
  }
  text_ += ']';
  return *this;
}

std::string FromSjis(std::string_view sjis) { return SjisToUtf8(sjis); }

bool EnvSet(const char* envName) {
  const char* value = std::getenv(envName);
  return value && *value;
}

std::optional<EnvListItem> TakeEnvListItem(const char* envName) {
  struct Cursor {
    std::string value;
    size_t next = 0;
  };
  static auto* mu = new std::mutex;
  static auto* cursors = new std::map<std::string, Cursor>;
  std::lock_guard<std::mutex> lock(*mu);
  Cursor& c = (*cursors)[envName];
  const char* value = std::getenv(envName);
  if (!value || !*value) {
    c = Cursor{};  // set again later, the list starts afresh
    return std::nullopt;
  }
  if (c.value != value) c = Cursor{value, 0};
  return EnvListItem{c.value, c.next++};
}

void AppendLineToEnvFile(const char* envName, const std::string& line) {
  const char* path = std::getenv(envName);
  if (!path || !*path) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "qvn: cannot open %s=%s: %s\n", envName, path, std::strerror(errno));
    return;
  }
  // One write keeps the line whole among other writers; the loop only serves
  // the rare short write.
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "qvn: cannot write %s: %s\n", path, std::strerror(errno));
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace ui

}  // namespace qvn
