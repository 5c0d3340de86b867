// The small exports: the codec's exports, one item of a separated text, the
// help function, the message box that keeps the host disabled, the mark
// appender and the system version.
#include <QPointer>
#include <QProgressBar>
#include <QVariant>
#include <QWidget>
#include <cstring>
#include <string>
#include <string_view>

#include "codec.h"
#include "hostlink.h"
#include "qvn/export.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"
#include "qvnutl/guard.h"

using namespace qvn;
using namespace qvn::recordutil;
using qvnutl::Guarded;

namespace {

// Progress positions go to the progress bar of a window handle, if it is one.
ProgressSink ProgressBarSink(uint32_t hwnd) {
  if (!hwnd) return {};
  QPointer<QProgressBar> bar = qobject_cast<QProgressBar*>(WidgetFromHandle(hwnd));
  if (!bar) return {};
  return [bar](int32_t pos) {
    if (bar) bar->setValue(pos);
  };
}

int32_t ConvertFileExport(const char* source, const char* destination, uint32_t bar, int32_t from, int32_t to,
                          bool encode) {
  return Guarded<int32_t>(kCodecNoMemory, [&]() -> int32_t {
    if (!source || !*source) return kCodecSourceNotOpened;
    if (!destination || !*destination) return kCodecDestinationNotCreated;
    WaitCursor wait;
    return ConvertFile(NativePathFromSjis(source), NativePathFromSjis(destination), encode, ProgressBarSink(bar),
                       from, to);
  });
}

// Old help files and the HTML Help files that replace them.
struct HelpFileRow {
  const char* requested;
  const char* replacement;
};
constexpr HelpFileRow kHelpFiles[] = {
    {"qvnhelp3", "Quorv"}, {"tsly2", "Tsly"},       {"Lorvex", "Lorvex"},     {"qvnalrm", "Veruvov"},
    {"Qv3mail", "Qvnmail"}, {"QvnZurs", "QvnZurs"}, {"qvn3ce", "Vizur"},      {"Zaduver", "Zaduver"},
    {"Dadid", "Dadid"},     {"Riroruru", "Riroruru"}, {"QvnSrvr", "Qvnsrvr"}, {"Qvnmail", "Vadevure"},
    {"QvnAdprn", "Quorv"},
};

// The HTML Help file for a requested help path (CP932): same folder, the
// table's base name, extension "chm"; the path itself when not in the table.
std::string HtmlHelpFile(std::string_view path) {
  const size_t back = FindLastByte(path, '\\');
  const size_t slash = FindLastByte(path, '/');
  size_t folderEnd = 0;
  if (back != std::string_view::npos) folderEnd = back + 1;
  if (slash != std::string_view::npos && slash + 1 > folderEnd) folderEnd = slash + 1;
  if (folderEnd == 0 && path.size() >= 2 && path[1] == ':') folderEnd = 2;  // "C:name"
  const std::string_view name = path.substr(folderEnd);
  const size_t dot = FindLastByte(name, '.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  for (const HelpFileRow& row : kHelpFiles)
    if (EqualsNoCase(base, row.requested))
      return std::string(path.substr(0, folderEnd)) + row.replacement + ".chm";
  return std::string(path);
}

// A control's id, as the window layer records it on the widget.
uint32_t ControlIdOf(uint32_t hwnd) {
  QWidget* w = WidgetFromHandle(hwnd);
  return w ? w->property("controlId").toUInt() : 0;
}

// The help id paired with a control id in a {control id, help id} list
// ended by a zero control id; 0 when absent.
uint32_t HelpIdFor(const uint32_t* pairs, uint32_t controlId) {
  if (!pairs) return 0;
  for (; pairs[0] != 0; pairs += 2)
    if (pairs[0] == controlId) return pairs[1];
  return 0;
}

}  // namespace

QVN_API int32_t MessageBoxPlus(uint32_t owner, const char* text, const char* caption, uint32_t type);

QVN_API int32_t U_Convert3TO4_m(const uint8_t* source, char* destination, int32_t n, uint32_t bar, int32_t from,
                                int32_t to) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (n > 0 && (!source || !destination)) return 0;
    return Encode3To4(source, destination, n, ProgressBarSink(bar), from, to);
  });
}

QVN_API int32_t U_Convert4TO3_m(const char* source, uint8_t* destination, int32_t n, uint32_t bar, int32_t from,
                                int32_t to) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (n > 0 && (!source || !destination)) return 0;
    return Decode4To3(source, destination, n, ProgressBarSink(bar), from, to);
  });
}

QVN_API int32_t U_Convert3TO4(const char* source, const char* destination, uint32_t bar, int32_t from, int32_t to) {
  return ConvertFileExport(source, destination, bar, from, to, true);
}

QVN_API int32_t U_Convert4TO3(const char* source, const char* destination, uint32_t bar, int32_t from, int32_t to) {
  return ConvertFileExport(source, destination, bar, from, to, false);
}

QVN_API char* U_GetItemSeparator(const char* separator, const char* text, char* destination, int32_t size,
                                 int32_t n) {
  return Guarded<char*>(nullptr, [&]() -> char* {
    if (destination && size > 0) *destination = '\0';
    if (!separator || !text) return nullptr;
    const std::string_view s(text);
    const char sep = separator[0];
    // The n-th separator (n of 0 or less: the item before the first one).
    size_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
      const size_t at = FindByte(s, sep, start);
      if (at == std::string_view::npos) return nullptr;
      start = at + 1;
    }
    const size_t end = FindByte(s, sep, start);
    const std::string_view item = s.substr(start, end == std::string_view::npos ? s.npos : end - start);
    if (!destination || size <= 0) return destination;
    CopyToField(destination, static_cast<size_t>(size), item);
    return destination;
  });
}

QVN_API int32_t WinHelp(uint32_t window, const char* helpPath, uint32_t command, uintptr_t data) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!helpPath) return 0;
    const std::string file = HtmlHelpFile(helpPath);
    if (!FileExists(NativePathFromSjis(file))) {
      const std::string text = std::string(Sj("ﾌｧｲﾙ[")) + file + Sj("]が見つかりません。");
      MessageBoxPlus(window, text.c_str(), Sj("ｴﾗｰ"), MB_OK);
      return 0;
    }
    switch (command) {
      case 1:  // a topic by context number, then the contents beside it
        Help(window, file, HelpCommand::Context, static_cast<uint32_t>(data));
        return Help(window, file, HelpCommand::Contents) ? 1 : 0;
      case 3:  // the contents
        return Help(window, file, HelpCommand::Contents) ? 1 : 0;
      case 11:  // the search with an empty query
      case 257:  // the index
        return Help(window, file, HelpCommand::Key) ? 1 : 0;
      case 10:
      case 12: {  // the pop-up of a control, from its id pairs
        const uint32_t controlId = ControlIdOf(window);
        if (controlId == 0) return 0;
        const uint32_t helpId = HelpIdFor(reinterpret_cast<const uint32_t*>(data), controlId);
        if (helpId == 0) return 0;
        const std::string topic = file + "::/CSHELP.txt";
        return Help(window, topic, HelpCommand::ContextPopup, helpId) ? 1 : 0;
      }
      default:
        return 0;
    }
  });
}

QVN_API int32_t MessageBoxPlus(uint32_t owner, const char* text, const char* caption, uint32_t type) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    QPointer<QWidget> host = HostWidget();
    if (host) host->setEnabled(false);
    const int answer = ShowMessageBox(owner, text ? text : "", caption ? caption : "", type);
    if (host) host->setEnabled(true);
    return answer;
  });
}

QVN_API std::string& SetMarkData(std::string& text) {
  qvnutl::GuardedVoid([&] { text += Sj("●"); });
  return text;
}

QVN_API int32_t U_GetOSVersion() {
  // The platform reports the NT family, with a major version after 5.
  return 20;
}
