#include "alarm.h"

#include <QPointer>
#include <cstdio>
#include <memory>

#include "alarm_form.h"
#include "alarm_line.h"
#include "libapp.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"

namespace qvn::pavo {

namespace {

uint32_t g_alarmOwner = 0;
int32_t g_playerCount = 0;

QString Q(const std::string& sjis) { return QString::fromStdString(SjisToUtf8(sjis)); }

void Anchor() {}

}  // namespace

uint32_t AlarmOwnerWnd() { return g_alarmOwner; }
int32_t AlarmPlayerCount() { return g_playerCount; }

void OpenMediaFile(MediaPlayer& player, const std::string& pathSjis, bool& found) {
  player.setEnabled(true);
  if (pathSjis.empty()) {
    player.setEnabled(false);
    return;
  }
  if (!FileExists(NativePathFromSjis(pathSjis))) {
    player.setEnabled(false);
    found = false;
    return;
  }
  player.setFileName(pathSjis);
  // The player opens the file for itself, so a clip that another open alarm
  // shows opens again under the same name.
  if (!player.open()) {
    player.setEnabled(false);
    found = false;
  }
  player.setTag(0);
}

void ShowAlarmDialog(const AlarmRequest& r) {
  EnsureApplication();
  shared::TheLibraryApp().setOwnerWindow(r.owner);
  g_alarmOwner = r.owner;
  QPointer<TDspAlerm1> form = new TDspAlerm1(shared::FormParent());
  shared::TheLibraryApp().adopt(form);
  form->SetRepeat(r.repeat);
  form->SetTexts(Q(r.text1), Q(r.text2), Q(r.body));
  ProcessPendingEvents();
  if (!form) return;

  MediaPlayer& avi = form->CreateAviPlayer(g_playerCount++);
  bool found = true;
  OpenMediaFile(avi, r.aviFile, found);
  if (!avi.enabled()) form->DropClipPanel();
  found = true;
  OpenMediaFile(form->MediaPlayer2(), r.waveFile, found);
  form->CentreOnScreen();

  RunModal(*form);
  // Freed once its modal run has ended (OK ended it, or nobody was there).
  delete form.data();
}

bool StartAlarmProgram(const AlarmRequest& request) {
  const AlarmLineResult line = BuildAlarmCommandLine(request);
  if (!line.line) {
    std::fprintf(stderr, "pavo_dll: alarm not shown: %s\n", line.error.c_str());
    return false;
  }
  // The closing message comes back from the program over the bus: a host
  // that never used the bus joins it now, and its window takes that one
  // message from other programs (it is not published for finding by title).
  if (request.owner && IsLocalWindow(request.owner) && BusAvailable())
    BusAcceptMessages(request.owner, {kWmAlarmClosed});
  // Only the program beside this library is ever started.
  const std::string program =
      JoinPath(ModuleFolderOf(reinterpret_cast<const void*>(&Anchor)), ModuleFileName("Vesmor.exe"));
  if (!FileExists(program)) {
    std::fprintf(stderr, "pavo_dll: alarm not shown: %s is missing\n", program.c_str());
    return false;
  }
  std::string error;
  if (StartProgram(program, {*line.line}, &error) == 0) {
    std::fprintf(stderr, "pavo_dll: alarm not shown: %s: %s\n", program.c_str(), error.c_str());
    return false;
  }
  return true;
}

void ResetAlarmState() {
  g_alarmOwner = 0;
  g_playerCount = 0;
}

}  // namespace qvn::pavo
