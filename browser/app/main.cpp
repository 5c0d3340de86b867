// Lorvex4: the picture-album browser.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "lxauto.h"
#include "mainfrm.h"
#include "qvn/imaging.h"
#include "qvn/system/mutex.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "startup.h"

namespace {

std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

int Run(int argc, char** argv) {
  using namespace lorvex;
  Flags() = ParseStartFlags(CommandLine(argc, argv));
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The registration pass and the class registration show no window and
  // need no display.
  const qvn::AutomationSwitch sw = qvn::FindAutomationSwitch(args);
  const bool noWindow = Flags().fRegist || sw == qvn::AutomationSwitch::RegServer ||
                        sw == qvn::AutomationSwitch::UnregServer;
  if (!noWindow && !qvn::HaveDisplay() && !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "Lorvex4: no display to show the window on (set DISPLAY)\n");
    return 1;
  }
  QApplication* app = qvn::EnsureApplication();
  if (!app) {
    std::fprintf(stderr, "Lorvex4: the user interface could not start\n");
    return 1;
  }
  qvn::NamedMutex instance;
  if (!CheckStartup(instance)) return 0;
  app->setApplicationName(QString::fromUtf8("ﾛｰｳﾞｪｸｽ"));
  qvn::RegisterImagingControlClass();
  if (ServeRegistrationSwitches(args)) return 0;
  if (Flags().fRegist) {
    RunRegistrationPass();
    return 0;
  }
  qvn::EscapePressedSinceLastQuery();  // an earlier press does not abort the first listing
  {
    // From here on a stop signal ends the browser through its window's close.
    StopSignals stop;
    TMainFrm main;
    // As automation server the process hands out one object and ends when
    // its client releases it (without closing the window).
    if (sw == qvn::AutomationSwitch::Embedding && !OfferLorvexClass(main))
      std::fprintf(stderr, "Lorvex4: automation needs the session bus\n");
    main.show();
    RunMainWindow(main, stop);
  }  // destroying the window saves the configuration
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    qvn::ShowMessageBox(0, qvn::Utf8ToSjisLossy(e.what()), qvn::Sj("ﾛｰｳﾞｪｸｽ"), qvn::MB_ICONERROR);
  } catch (...) {
    qvn::ShowMessageBox(0, qvn::Sj("予期しないエラーが発生しました"), qvn::Sj("ﾛｰｳﾞｪｸｽ"), qvn::MB_ICONERROR);
  }
  return 0;
}
