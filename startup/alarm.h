// The alarm: shown in this process as the alarm dialog, or handed to the
// alarm display program.
#pragma once

#include <cstdint>
#include <string>

#include "qvn/media/player.h"

namespace qvn::pavo {

struct AlarmRequest;

// WM_ALARMCLOSED (WM_USER + 301) goes to this window when an alarm dialog
// is destroyed: the owner given to the latest DisplayAlerm.
constexpr uint32_t kWmAlarmClosed = 0x0400 + 301;
uint32_t AlarmOwnerWnd();
// Numbers the clip players created so far.
int32_t AlarmPlayerCount();

// Opens `pathSjis` in the player: an empty path disables it (found stays),
// a missing or unplayable file disables it and clears found.
void OpenMediaFile(MediaPlayer& player, const std::string& pathSjis, bool& found);

// Shows the alarm dialog and returns when it is closed.
void ShowAlarmDialog(const AlarmRequest& request);
// Starts the alarm display program with the alarm's command line; false
// (one line on standard error) when the line is too long or the program is
// missing or does not start.
bool StartAlarmProgram(const AlarmRequest& request);

void ResetAlarmState();

}  // namespace qvn::pavo
