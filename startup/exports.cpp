// The exports of pavo_dll.so beside the four shared ones (SetParentWnd,
// ProcessMessages, FormatString, DoChgDirDlg, from the shared units), and
// its detach hook.
#include <cstdint>
#include <string>

#include "alarm.h"
#include "alarm_line.h"
#include "libapp.h"
#include "qvn/boundary.h"
#include "qvn/export.h"
#include "qvn/system/module.h"
#include "startup_window.h"

using namespace qvn::pavo;

// The pointer is passed on as it came, null included; only DisplayAlerm turns null into an empty
// text here.
QVN_API int16_t CreateStartup(uint32_t owner, const char* aviFile) {
  return qvn::AtBoundary<int16_t>(0, [&] { return CreateStartupWindow(owner, aviFile); });
}

QVN_API int16_t PlayStartup() {
  return qvn::AtBoundary<int16_t>(0, [&] { return PlayStartupClip(); });
}

QVN_API int16_t ProcessStartup() {
  return qvn::AtBoundary<int16_t>(1, [&] { return ProcessStartupMessages(); });
}

QVN_API int16_t DestroyStartup() {
  return qvn::AtBoundary<int16_t>(0, [&] { return DestroyStartupWindow(); });
}

// The result is 0 on both paths, so a caller cannot learn from it that the display program did not
// start; that is reported on standard error.
QVN_API int16_t DisplayAlerm(uint32_t owner, const char* aviFile, const char* waveFile, const char* text1,
                             const char* text2, const char* body, int32_t repeat, int32_t inProcess) {
  return qvn::AtBoundary<int16_t>(0, [&]() -> int16_t {
    AlarmRequest request;
    request.owner = owner;
    request.repeat = repeat;
    // A null pointer counts as an empty text.
    auto text = [](const char* p) { return p ? std::string(p) : std::string(); };
    request.aviFile = text(aviFile);
    request.waveFile = text(waveFile);
    request.text1 = text(text1);
    request.text2 = text(text2);
    request.body = text(body);
    // The in-process call returns only after the dialog is closed, while the other path returns
    // once the program has been started. Any nonzero repeat is accepted on both.
    if (inProcess) ShowAlarmDialog(request);
    else StartAlarmProgram(request);
    return 0;
  });
}

QVN_MODULE_DETACH_HOOK {
  qvn::AtBoundary([] {
    // Clears what would outlast the module's use; the alarm part forgets the owner window and
    // numbers clip players from 0 again.
    ResetStartupState();
    ResetAlarmState();
    qvn::shared::ResetLibraryApp();
  });
}
