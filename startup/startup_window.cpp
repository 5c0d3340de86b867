#include "startup_window.h"

#include <QPointer>
#include <string>

#include "libapp.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "splash_form.h"

namespace qvn::pavo {

namespace {

QPointer<TSplashDlg1> g_splash;  // SplashDlg1: the start-up window, if any
bool g_openFailed = false;

// Ends the clip and removes the window; `later` frees it after the message
// being handled (a click on the window's own panel).
void RemoveWindow(bool later) {
  TSplashDlg1* form = g_splash.data();
  g_splash = nullptr;
  MediaPlayer& player = form->MediaPlayer1();
  player.setTag(1);
  player.setWait(true);
  player.stop();
  player.close();
  form->hide();
  if (later) form->deleteLater();
  else delete form;
}

// End of play: the clip starts again until it is stopped.
void OnClipEnd() {
  ProcessPendingEvents();
  if (!g_splash || g_splash->MediaPlayer1().tag() != 0) return;
  MediaPlayer& player = g_splash->MediaPlayer1();
  player.setWait(true);
  player.rewind();
  player.setWait(false);
  player.setNotify(true);
  player.play();
  ProcessPendingEvents();
}

}  // namespace

bool StartupOpenFailed() { return g_openFailed; }

int16_t CreateStartupWindow(uint32_t owner, const char* aviFileSjis) {
  if (!aviFileSjis || !*aviFileSjis || !FileExists(NativePathFromSjis(aviFileSjis))) return 0;
  EnsureApplication();
  shared::TheLibraryApp().setOwnerWindow(owner);
  int16_t result = 0;
  if (!g_splash) {
    g_splash = new TSplashDlg1(shared::FormParent());
    shared::TheLibraryApp().adopt(g_splash);
    g_splash->Panel1()->onClick = [] {
      if (g_splash) RemoveWindow(true);
    };
    g_splash->MediaPlayer1().setOnNotify(&OnClipEnd);
    result = 1;
  }
  TSplashDlg1& form = *g_splash;
  form.setGeometry(0, 0, TSplashDlg1::kWidth, TSplashDlg1::kHeight);
  form.setWindowTitle(QString());
  MediaPlayer& player = form.MediaPlayer1();
  player.setFileName(aviFileSjis);
  player.setWait(true);
  player.setNotify(false);
  g_openFailed = false;
  if (!player.open()) {
    g_openFailed = true;
    // A window without a clip can show nothing and could never be removed
    // (DestroyStartup refuses after a failed open): it goes at once, so
    // that the next CreateStartup starts afresh.
    RemoveWindow(false);
    return 0;
  }
  if (result == 1) {
    player.setTag(0);
    form.ShowCentred();
  }
  return result;
}

int16_t PlayStartupClip() {
  if (!g_splash) return 0;
  MediaPlayer& player = g_splash->MediaPlayer1();
  if (player.tag() != 0) return 1;
  player.setWait(false);
  player.setNotify(true);
  player.play();
  return 1;
}

int16_t ProcessStartupMessages() {
  EnsureApplication();
  ProcessPendingEvents();
  return 1;
}

int16_t DestroyStartupWindow() {
  if (g_openFailed || !g_splash) return 0;
  RemoveWindow(false);
  return 1;
}

void ResetStartupState() {
  g_splash = nullptr;
  g_openFailed = false;
}

}  // namespace qvn::pavo
