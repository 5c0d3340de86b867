// Windows across processes, over the user's D-Bus session bus.
//
// Each process that uses the bus owns the name "org.halvernbrastel.Qvn.P<pid>"
// and serves the interface "org.halvernbrastel.Qvn.Windows" at "/windows".
// Top-level windows that other processes find by title or enumerate are
// published in a session-wide registry (handle, CP932 title, owning process,
// visibility, screen rectangle, z-order rank); an entry goes when its window
// is destroyed, when it is withdrawn, or when its process leaves the bus in
// any way (a crash included: liveness is the bus's own list of names).
//
// Messages reach a window of another process by its handle, which names the
// process that made it (window handles are unique on the desktop while their
// window lives). Only 32-bit values cross, and WM_COPYDATA's bytes. A
// synchronous send keeps serving incoming calls (not user input) while it
// waits, so two processes sending to each other never deadlock; it gives 0
// when the window or its process is gone, when there is no bus, or after the
// timeout (30 seconds unless told otherwise).
//
// Every function here belongs to the user-interface thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvn/export.h"
#include "qvn/ui/messages.h"

class QWidget;

namespace qvn {

constexpr uint32_t kBusMsgNull = 0x0000;
constexpr uint32_t kBusMsgClose = 0x0010;
constexpr uint32_t kBusMsgCopyData = 0x004A;
constexpr uint32_t kBusMsgCommand = 0x0111;
constexpr uint32_t kBusMsgUser = 0x0400;

constexpr int kBusSendTimeoutMs = 30000;
// Largest WM_COPYDATA block that crosses between processes: well below the
// bus's own 64 MiB cap on an array, beyond which the receiving process would
// lose its connection for good. Larger blocks are refused at the sender.
constexpr uint32_t kBusMaxCopyDataBytes = 60u << 20;

// The block a WM_COPYDATA message's lParam points to (native layout). At the
// receiver it and its bytes are valid during the call only.
using CopyDataStruct = COPYDATASTRUCT;

// Delivers a message that arrived from the bus to a window of this process;
// returns the message's result. The window layer installs its own; without
// one, incoming messages answer 0.
using BusDeliveryHook = intptr_t (*)(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Replaces the hook (nullptr removes it); returns the previous one.
QVN_EXPORT BusDeliveryHook SetBusDeliveryHook(BusDeliveryHook hook);

// True when this process is on the session bus (connects on first use).
QVN_EXPORT bool BusAvailable();

// What the registry holds of a top-level window.
struct BusWindowState {
  std::string titleSjis;
  bool visible = false;
  int32_t left = 0, top = 0, width = 0, height = 0;  // screen rectangle
};

struct BusWindowInfo {
  uint32_t hwnd = 0;
  int32_t pid = 0;
  BusWindowState state;
};

// Publishes (or updates) a top-level window of this process; it goes to the
// top of the z-order when it is new. False for a handle that is no live
// window of this process. The entry is withdrawn when the window is destroyed.
QVN_EXPORT bool BusPublishWindow(uint32_t hwnd, const BusWindowState& state);
QVN_EXPORT void BusWithdrawWindow(uint32_t hwnd);
// Publishes a top-level widget that has a window handle with its title,
// visibility and frame rectangle as they stand; false as BusPublishWindow.
QVN_EXPORT bool BusPublishWidget(QWidget* widget);
// Puts a published window at the top of the z-order (most recently activated
// first).
QVN_EXPORT void BusActivateWindow(uint32_t hwnd);

// The published windows of all processes (hidden ones too), topmost first.
QVN_EXPORT std::vector<BusWindowInfo> BusEnumTopLevelWindows();
// Up to `maxCount` published windows whose title begins with the prefix
// (bytes compared exactly, case-sensitively), in z-order.
QVN_EXPORT std::vector<uint32_t> BusFindWindowsByTitlePrefix(std::string_view prefixSjis, size_t maxCount = 16);
// The topmost visible published window whose rectangle holds the point; 0 for none.
QVN_EXPORT uint32_t BusWindowFromPoint(int32_t x, int32_t y);
// A window of any process (published or not) that still lives.
QVN_EXPORT bool BusIsWindow(uint32_t hwnd);
// The title of a published window; nullopt when none is published under it.
QVN_EXPORT std::optional<std::string> BusWindowText(uint32_t hwnd);
// The process that owns a live window; 0 when it is gone.
QVN_EXPORT int32_t BusWindowProcess(uint32_t hwnd);

// Sends a message to a window of any process and gives its result (0 when
// gone or timed out). A window of this process gets it at once through the
// hook. WM_COPYDATA's lParam points to a CopyDataStruct of the caller.
QVN_EXPORT intptr_t BusSendMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                   int timeoutMs = kBusSendTimeoutMs);
// Queues a message for a window of another process (32-bit values only; no
// WM_COPYDATA); false when the window's process cannot be reached.
QVN_EXPORT bool BusPostMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// WM_COPYDATA with (dwData, bytes) from window `fromHwnd`; the receiver's
// int32 answer, 0 when gone, refused or timed out. A block above
// kBusMaxCopyDataBytes is refused with a message on standard error.
QVN_EXPORT int32_t BusSendCopyData(uint32_t hwnd, uint32_t fromHwnd, uint32_t dwData, const void* bytes,
                                   uint32_t size, int timeoutMs = kBusSendTimeoutMs);

// From other processes a window takes WM_NULL, WM_CLOSE (top-level windows
// only), WM_COMMAND, WM_COPYDATA (the block its own call carries, at most
// kBusMaxCopyDataBytes) and the messages its owner declared for it here;
// anything else answers 0 and never reaches the window (window procedures
// read pointers out of the parameters of many messages). Declares messages
// (0x0000-0xFFFF) that window `hwnd` of this process takes from other
// processes, in addition to any declared before (WM_COPYDATA still comes
// only through its own call, with its block);
// forgotten when the window is destroyed. False, and nothing declared, for
// a handle that is no live window of this process or a number out of range.
QVN_EXPORT bool BusAcceptMessages(uint32_t hwnd, std::initializer_list<uint32_t> messages);
// Whether a message from another process reaches window `hwnd` of this process.
QVN_EXPORT bool BusAcceptsMessage(uint32_t hwnd, uint32_t msg);

// What this process's bus node does with a call from another process, as
// the node runs it: the message checked (BusAcceptsMessage) and delivered
// to the window of this process, else 0.
QVN_EXPORT int32_t BusReceiveMessage(uint32_t hwnd, uint32_t msg, uint32_t wParam, int32_t lParam);
QVN_EXPORT int32_t BusReceiveCopyData(uint32_t hwnd, uint32_t wParam, uint32_t dwData, const void* bytes,
                                      uint64_t size);

}  // namespace qvn
