// What the bus tests and their peer program agree on.
#pragma once

#include <cstdint>

#include "qvn/ui/bus.h"

namespace qvn::peer {

constexpr uint32_t kAdd = kBusMsgUser + 1;         // answers wParam + lParam
constexpr uint32_t kSlowAdd = kBusMsgUser + 2;     // the same after 300 ms
constexpr uint32_t kHang = kBusMsgUser + 3;        // never answers
constexpr uint32_t kAskBack = kBusMsgUser + 4;     // sends kAdd(7, 8) to window wParam, answers 1000 + that
constexpr uint32_t kSendToOther = kBusMsgUser + 5; // posted: sends kSlowAdd(20, 22) to window wParam,
                                                   // then kReport(own window, result) to window lParam
constexpr uint32_t kReport = kBusMsgUser + 6;
// Posted: the peer's bus connection breaks under it (its socket shut down),
// as when the bus drops a process.
constexpr uint32_t kDropBus = kBusMsgUser + 8;
// Handled by the peer's window (answers 99) but not declared: never arrives
// from another process.
constexpr uint32_t kUndeclared = kBusMsgUser + 7;
// A WM_COPYDATA of this dwData is answered with its size, not echoed.
constexpr uint32_t kCopyCountOnly = 1000;

constexpr char kProgId[] = "QvnTest.BusPeer";
constexpr char kClsid[] = "{0D4F0B2E-5A7C-4E55-9C1B-7E2D3A6B9F10}";
constexpr int32_t kDispValue = 1;
constexpr int32_t kDispName = 2;
constexpr int32_t kDispAdd = 3;
constexpr int32_t kDispFail = 4;
constexpr int32_t kDispCrash = 5;
constexpr int32_t kDispReadOnly = 6;

}  // namespace qvn::peer
