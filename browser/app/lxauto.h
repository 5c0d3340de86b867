// The browser's automation object: another program drives the main window
// through it (albums to show, the view, visibility, the window that
// receives pictures) and asks it to send the chosen picture.
#pragma once

#include <memory>

#include "qvn/ui/automation.h"

namespace lorvex {

class TMainFrm;

// Dispatch ids of the members.
enum LorvexDispId : int32_t {
  kDispActiveAlbum = 12,
  kDispViewMode = 13,
  kDispLxEnable = 14,
  kDispVisible = 15,
  kDispParentHandle = 16,
  kDispParentName = 17,
  kDispOpenAlbum = 18,
  kDispGetData = 19,
  kDispGetFileName = 20,
  kDispDoSend = 21,
  kDispQuit = 22,
};

// An object over the main window (which outlives it).
std::unique_ptr<qvn::AutomationObject> MakeLorvexObject(TMainFrm& main);

// Offers the class to automation clients: one object for this process.
bool OfferLorvexClass(TMainFrm& main);

}  // namespace lorvex
