// The browser link's receiver: copy-data blocks as any program on the bus
// may send them to the hidden link window (a picture's name, a picture as a
// packed DIB or as a named file, the browser's end, unknown codes), received
// as the bus node receives them. Whatever arrives, nothing crashes, every
// held picture is freed when the link ends, and no window is freed twice.
#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "lxctrl.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/msgbox.h"

namespace {

const bool g_quiet = [] {
  qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
  return true;
}();

constexpr uint32_t kCodes[] = {1, 2, 99, 0, 3, 0xFFFFFFFFu};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20) || !qvn::EnsureApplication()) return 0;
  (void)g_quiet;
  const size_t globals = qvn::GlobalLiveCount();
  // Blocks: a code byte, a 16-bit length, then that many bytes.
  size_t at = 0;
  while (at < size) {
    const uint32_t hwnd = qvn::dialogs::LinkWindow();
    const uint32_t code = kCodes[data[at++] % std::size(kCodes)];
    size_t len = 0;
    if (at + 2 <= size) len = data[at] | data[at + 1] << 8, at += 2;
    len = std::min(len, size - at);
    qvn::BusReceiveCopyData(hwnd, 0, code, data + at, len);
    qvn::BusReceiveMessage(hwnd, 0x0010, 0, 0);  // a close from outside between blocks
    at += len;
    QApplication::processEvents();
  }
  qvn::dialogs::ForgetBrowserLink();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (qvn::GlobalLiveCount() != globals) std::abort();
  return 0;
}
