#include "startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "lxreg.h"
#include "messages.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"

namespace lorvex {

StartFlags& Flags() {
  static StartFlags flags;
  return flags;
}

uint64_t AvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t value = 0, available = 0, swapFree = 0;
  bool any = false;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:") available = value * 1024, any = true;
    if (key == "SwapFree:") swapFree = value * 1024;
  }
  // Without the file the check cannot tell: let the program run.
  return any ? available + swapFree : UINT64_MAX;
}

bool CheckStartup(qvn::NamedMutex& instance) {
  if (!MemoryEnough(AvailableMemory())) {
    qvn::ShowMessageBox(0, qvn::Sj("ﾒﾓﾘ不足のためﾛｰｳﾞｪｸｽは実行できません"), qvn::Sj("注意"),
                        qvn::MB_ICONWARNING | qvn::MB_SETFOREGROUND, true);
    return false;
  }
  if (instance.Create("Lorvex4.mtx") == qvn::NamedMutex::Result::AlreadyExists) {
    qvn::ShowMessageBox(0, qvn::Sj("すでに実行中です。\r\nﾛｰｳﾞｪｸｽは2重起動できません。"), LxCaption(),
                        qvn::MB_ICONINFORMATION | qvn::MB_SETFOREGROUND, true);
    return false;
  }
  // A mutex that cannot be created at all does not stop the start.
  return true;
}

const qvn::AutomationClass& LorvexClass() {
  static const qvn::AutomationClass cls{"Lorvex4.Lorvex4", "{B90EF340-01A3-11D1-99D8-00A0C92A5345}",
                                        "QVN2000 Lorvex4"};
  return cls;
}

bool ServeRegistrationSwitches(const std::vector<std::string>& args) {
  const qvn::AutomationSwitch sw = qvn::FindAutomationSwitch(args);
  if (sw == qvn::AutomationSwitch::UnregServer) {
    qvn::UnregisterAutomationClass(LorvexClass());
    return true;
  }
  // A program path with no CP932 form cannot be registered; the program
  // still runs.
  if (auto path = qvn::SjisFromNativePath(qvn::JoinPath(qvn::ProgramFolder(), "Lorvex4")))
    qvn::RegisterAutomationClass(LorvexClass(), *path);
  return sw == qvn::AutomationSwitch::RegServer;
}

namespace {

// The self-pipe of the stop signals: the handler only writes a byte.
int g_stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (g_stopPipe[1] >= 0 && ::write(g_stopPipe[1], &byte, 1) < 0) {
    // A full pipe already holds a request.
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  if (g_stopPipe[0] < 0 && ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_stopPipe[0] = g_stopPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, &oldTerm_);
  ::sigaction(SIGINT, &sa, &oldInt_);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGTERM, &oldTerm_, nullptr);
  ::sigaction(SIGINT, &oldInt_, nullptr);
}

int StopSignals::notifyFd() const { return g_stopPipe[0]; }

bool StopSignals::TakeRequest() {
  bool any = false;
  char buf[64];
  while (g_stopPipe[0] >= 0 && ::read(g_stopPipe[0], buf, sizeof buf) > 0) any = true;
  return any;
}

int RunMainWindow(QWidget& main, StopSignals& stop) {
  bool stopped = stop.TakeRequest();  // a signal before the loop ran
  std::unique_ptr<QSocketNotifier> notifier;
  if (stop.notifyFd() >= 0) {
    notifier = std::make_unique<QSocketNotifier>(stop.notifyFd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&stop, &stopped] {
      if (!stop.TakeRequest()) return;
      stopped = true;
      // Every running loop ends, the nested ones of dialogs included; the
      // window is not closed from inside them, where callers below still
      // hold its records.
      qvn::EndRun(0);
    });
  }
  QMetaObject::Connection last;
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    last = QObject::connect(gui, &QGuiApplication::lastWindowClosed, gui, &QCoreApplication::quit);
  int code = 0;
  if (!stopped) code = QCoreApplication::exec();
  QObject::disconnect(last);
  notifier.reset();
  if (stopped || stop.TakeRequest()) main.close();
  return code;
}

bool MakeDataFolder(std::string& native) {
  native = qvn::JoinPath(qvn::DataFolder(), "Data");
  ::mkdir(native.c_str(), 0755);  // an existing folder is fine
  return qvn::IsDirectory(native);
}

void RunRegistrationPass() {
  TLxReg config;
  config.LoadRegistry();
  if (!config.fIgnoreIniFile) config.LoadIniFile();
  std::string dataNative;
  MakeDataFolder(dataNative);  // a failure is ignored
  std::optional<std::string> dataSjis = qvn::SjisFromNativePath(dataNative);
  for (int i = 0; i < config.albumCount && i < kMaxAlbums; ++i) {
    TLxDll* album = config.albums[i].get();
    if (!album || qvn::AsciiUpper(album->DllName) != "SNPTWAIN.DLL") continue;
    // A data folder with no CP932 form cannot be named in an option text.
    if (dataSjis) album->Option = std::string(qvn::cam::kRootKey) + *dataSjis;
  }
  config.SaveRegistry();
}

}  // namespace lorvex
