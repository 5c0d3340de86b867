// The system's colour dialog: Qt's colour chooser (never a desktop-native
// one) run through the modal runner, so that hooks and dialog scripts answer
// it like every other dialog.
//
// For scripts the dialog is "QvnColorDialog"; its fields are named "Red",
// "Green", "Blue" (0 to 255), "Hue", "Sat", "Val" and "Html" ("#rrggbb"),
// its buttons OK "#1" and Cancel "#2":
//   {"dialog": "QvnColorDialog", "set": {"Html": "#ff0000"}, "press": "#1"}
#pragma once

#include <cstdint>

#include "qvn/export.h"

namespace qvn {

// Flags of CHOOSECOLORA.
constexpr uint32_t CC_RGBINIT = 0x1,         // start from rgbResult (else black)
                   CC_FULLOPEN = 0x2,        // accepted; the chooser is always whole
                   CC_PREVENTFULLOPEN = 0x4, // accepted; the chooser is always whole
                   CC_SOLIDCOLOR = 0x80, CC_ANYCOLOR = 0x100;

struct CHOOSECOLORA {
  uint32_t lStructSize;   // sizeof(CHOOSECOLORA)
  uint32_t hwndOwner;     // 0 or a window of this process
  uint32_t rgbResult;     // 0x00BBGGRR: the start colour with CC_RGBINIT, the choice after OK
  uint32_t* lpCustColors; // 16 custom colours shown and given back, or nullptr
  uint32_t Flags;
};

// Runs the dialog; true on OK with the chosen colour in rgbResult, false on
// Cancel (or without anyone to answer), rgbResult then unchanged. A record
// whose size is not sizeof(CHOOSECOLORA) is refused (false).
QVN_EXPORT bool ChooseColorA(CHOOSECOLORA* choose);

}  // namespace qvn
