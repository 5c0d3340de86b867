// Layout files opened from the desktop: the editor's desktop entry, the
// layout files' MIME type and the bus activation file (all per user, under
// $XDG_DATA_HOME), and the application interface on the session bus through
// which a file manager hands files to the running editor.
#pragma once

#include <QDBusVirtualObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsly {

class CMainFrame;

// The editor's name on the desktop: the desktop entry's file name and the
// bus name it is activated by.
constexpr char kShellAppId[] = "org.halvernbrastel.Tessaly";
constexpr char kShellObjectPath[] = "/org/halvernbrastel/Tessaly";
constexpr char kLayoutMimeType[] = "application/x-tessaly-layout";

struct ShellFile {
  std::string path;  // native
  std::string text;
};
// The desktop entry, the MIME package and the bus service file for the
// program at `program`, placed under the data home `dataHome`.
std::vector<ShellFile> ShellFileTypeFiles(const std::string& dataHome, const std::string& program);
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty
// when neither is known.
std::string ShellDataHome();
// Writes the three files for this program where they are missing or differ
// (the MIME database of the data home is rebuilt when the type changed);
// false when one could not be written.
bool RegisterShellFileTypes();

// The local file a URI from the bus names: only a "file" URI of this host
// naming an existing regular file; otherwise nullopt and the reason.
std::optional<std::string> LocalFileOfUri(const QString& uri, std::string* why);

// The freedesktop application interface ("org.freedesktop.Application") at
// kShellObjectPath: Activate, Open with file URIs, ActivateAction "print"
// with one file URI; only existing files named "*.lay" (any case) are taken. Calls are answered at once; the work runs from the event
// loop when no modal window is up. Nothing from the bus is ever run.
class ShellOpenService final : public QDBusVirtualObject {
 public:
  struct Handlers {
    std::function<void()> activate;
    std::function<void(const std::string&)> open;
    std::function<void(const std::string&)> print;
  };
  explicit ShellOpenService(Handlers handlers);
  ~ShellOpenService() override;

  // Claims kShellAppId on the session bus and serves the interface; false
  // (with the reason on stderr) when there is no bus or the name is taken.
  bool Serve();

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  bool HandleCall(const QDBusMessage& message, const QDBusConnection& connection);
  void RunWhenFree(std::function<void()> work);

  Handlers handlers_;
  bool served_ = false;
  bool busy_ = false;
};

// The service for the editor's main frame: a file is opened as File Open
// does (the unsaved-changes question first), "print" opens and prints it.
// The frame is also published in the bus's window registry under its title.
std::unique_ptr<ShellOpenService> ServeShellOpen(CMainFrame& frame);

}  // namespace tsly
