// Vesmor: stands in for the outside alarm display program. Its one argument
// is the alarm's command line; it shows the alarm with the library's own
// dialog in this process, whose closing posts the closing message to the
// owner window (over the session bus when the owner lives in another
// process).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "alarm_line.h"
#include "qvn/system/module.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"

namespace {

using DisplayAlermFn = int16_t (*)(uint32_t, const char*, const char*, const char*, const char*, const char*,
                                   int32_t, int32_t);

// QVN_ALARM_LOG=<file>: each command line received is appended, followed by
// a zero byte (its texts may hold line breaks), so tests see what arrived.
void LogReceived(const std::string& line) {
  const char* path = std::getenv("QVN_ALARM_LOG");
  if (!path || !*path) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string record = line;
  record.push_back('\0');
  if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
    std::fprintf(stderr, "Vesmor: cannot write %s\n", path);
  close(fd);
}

// The longest wait for the owner's process to take the closing message.
constexpr int kFlushMs = 5000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Vesmor: expects one argument, the alarm's command line\n");
    return 1;
  }
  const std::string line = argv[1];
  LogReceived(line);
  const std::optional<qvn::pavo::AlarmRequest> r = qvn::pavo::ParseAlarmCommandLine(line);
  if (!r) {
    std::fprintf(stderr, "Vesmor: not an alarm command line\n");
    return 1;
  }
  qvn::EnsureApplication();
  const qvn::ModuleHandle module = qvn::LoadModule("pavo_dll.dll");
  auto display = reinterpret_cast<DisplayAlermFn>(module ? qvn::FindExport(module, "DisplayAlerm") : nullptr);
  if (!display) {
    std::fprintf(stderr, "Vesmor: pavo_dll.so: %s\n", qvn::ModuleErrorText().c_str());
    return 2;
  }
  display(r->owner, r->aviFile.c_str(), r->waveFile.c_str(), r->text1.c_str(), r->text2.c_str(), r->body.c_str(),
          r->repeat, 1);
  // The closing message went out as a post; a send behind it on the same
  // connection returns only once the owner's process has taken both.
  if (r->owner && !qvn::IsLocalWindow(r->owner) && qvn::BusIsWindow(r->owner))
    qvn::BusSendMessage(r->owner, qvn::WM_NULL, 0, 0, kFlushMs);
  qvn::FreeModule(module);
  return 0;
}
