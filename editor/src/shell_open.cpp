/*
 * Registers the editor as the per-user handler of its layout files and serves open, print and
 * activate calls on the session bus. Registration builds the desktop files as path and text pairs,
 * writes those that differ, and rebuilds the MIME database when the type definition was written. A
 * bus call goes through handleMessage to HandleCall, which checks signature, URI and extension,
 * queues the work with RunWhenFree and replies before that work runs. The queued handlers act on
 * the main frame: they settle unsaved changes, load the file, then raise the window or print. A
 * small event filter keeps the frame's bus registry entry current.
 */
#include "shell_open.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "layout_context.h"
#include "main_frame.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "tsly_doc.h"
#include "tsly_print.h"

namespace tsly {

namespace {

constexpr char kAppInterface[] = "org.freedesktop.Application";
constexpr char kIntrospectable[] = "org.freedesktop.DBus.Introspectable";
constexpr int kMimeUpdateTimeoutMs = 20000;
// Delay between tries while a modal window or earlier work holds the queue.
constexpr int kRetryWhileModalMs = 100;

// A command-line word in double quotes, as desktop entries and bus service
// files read it: '"', '`', '$' and '\' escaped with a backslash.
std::string QuotedWord(const std::string& word) {
  // For example /opt/a$b becomes "/opt/a\$b", the surrounding quotes included.
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The same inside a desktop entry's value: its own escapes for '\' and the
// field-code character '%'.
std::string DesktopExecWord(const std::string& word) {
  // Quoting has to come first, so that the backslashes it adds are doubled too: /opt/a$b%c is
  // quoted as "/opt/a\$b%c" and leaves here as "/opt/a\\$b%%c". A backslash in the path itself
  // ends up as four.
  std::string out;
  for (char c : QuotedWord(word)) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

// The path of the running executable, read from its /proc link; when the link can't be read, the
// name TSLY4 in the program folder stands in.
std::string ThisProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? qvn::JoinPath(qvn::ProgramFolder(), "TSLY4") : self.string();
}

// Writes the file unless it already holds exactly these bytes; `changed`
// tells whether it was written.
bool WriteIfDifferent(const ShellFile& file, bool* changed) {
  *changed = false;
  // A file that can't be read counts as different and is written anew.
  std::string current;
  if (qvn::ReadWholeFile(file.path, current) && current == file.text) return true;
  std::error_code ec;
  // The error code is only there to keep this from throwing; if the folder can't be made, the
  // write below fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(file.path).parent_path(), ec);
  if (!qvn::WriteFileAtomically(file.path, file.text)) return false;
  *changed = true;
  return true;
}

// Rebuilds the MIME database of the data home so that file managers know
// the type (bounded: a hanging tool is ended).
void UpdateMimeDatabase(const std::string& mimeFolder) {
  // Without the tool the registration still counts as done, as this function returns nothing and
  // RegisterShellFileTypes keeps its result.
  const QString tool = QStandardPaths::findExecutable("update-mime-database");
  if (tool.isEmpty()) {
    std::fprintf(stderr, "TSLY4: update-mime-database not found; layout files get their type later\n");
    return;
  }
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(tool.toStdString(), {mimeFolder}, &error);
  if (!pid) {
    std::fprintf(stderr, "TSLY4: update-mime-database: %s\n", error.c_str());
    return;
  }
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, kMimeUpdateTimeoutMs);
  // Anything but a normal exit within the 20 seconds, a timeout included, ends in a kill, so the
  // caller is held up for a bounded time.
  if (w.state != qvn::ProcessWait::State::Exited) {
    qvn::KillProcess(pid);
    std::fprintf(stderr, "TSLY4: update-mime-database did not finish\n");
  } else if (w.exitCode != 0) {
    std::fprintf(stderr, "TSLY4: update-mime-database failed (%d)\n", w.exitCode);
  }
}

// Only builds the error reply; the caller has to send it.
QDBusMessage InvalidArgs(const QDBusMessage& call, const QString& why) {
  return call.createErrorReply(QDBusError::InvalidArgs, why);
}

// An "av" argument as its plain values.
QVariantList VariantsOf(const QVariant& arg) {
  // The argument may arrive still marshalled or already as a list. Only the marshalled form needs
  // the walk below; toList gives an empty list for a type it can't convert.
  if (arg.userType() != qMetaTypeId<QDBusArgument>()) return arg.toList();
  QVariantList list;
  const QDBusArgument array = arg.value<QDBusArgument>();
  array.beginArray();
  while (!array.atEnd()) {
    QDBusVariant item;
    array >> item;
    // Takes off the variant wrapper, so that HandleCall can test the element's own type.
    list.push_back(item.variant());
  }
  array.endArray();
  return list;
}

// The layout file a URI names: only files the document takes by their
// extension ".lay" (any case).
std::optional<std::string> LayoutFileOfUri(const QString& uri, std::string* why) {
  // The extension is looked at only after the file is known to exist, so a missing file is
  // reported as such whatever its name. Here `why` must not be null, although LocalFileOfUri
  // accepts that.
  std::optional<std::string> path = LocalFileOfUri(uri, why);
  if (path && !QString::fromStdString(*path).endsWith(QLatin1String(".lay"), Qt::CaseInsensitive)) {
    *why = "not a layout file";
    return std::nullopt;
  }
  return path;
}

void Refused(const QString& what, const std::string& why) {
  std::fprintf(stderr, "TSLY4: refused from the desktop: %s (%s)\n", qPrintable(what), why.c_str());
}

// Publishes the frame in the bus's window registry whenever its title or
// visibility changes, so that other programs find it by title.
class FramePublisher final : public QObject {
 public:
  // The frame is the parent and so deletes this object. The first Publish covers the title the
  // frame already has, for which no event will come.
  explicit FramePublisher(QWidget* frame) : QObject(frame), frame_(frame) {
    frame->installEventFilter(this);
    Publish();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (watched == frame_ && (t == QEvent::WindowTitleChange || t == QEvent::Show || t == QEvent::Hide)) Publish();
    // The filter only watches: false lets the event go on to the frame.
    return false;
  }

 private:
  void Publish() { qvn::BusPublishWidget(frame_); }
  QWidget* frame_;
};

void BringToFront(CMainFrame& frame) {
  // Raising alone doesn't restore a minimised window, so that comes first.
  if (frame.isMinimized()) frame.showNormal();
  frame.raise();
  frame.activateWindow();
}

// File Open with a name given: the unsaved-changes question, a new layout
// (kept when the file fails), then the file and its paper.
bool OpenFromDesktop(CMainFrame& frame, const std::string& path) {
  CTsy2Doc* doc = frame.document();
  // A refusal here leaves the current layout and its modified flags untouched.
  if (!doc->SaveModified(qvn::WindowHandleOf(&frame))) return false;
  // The question has been answered by now, so the document's flag and the layout context's own are
  // both cleared before the new layout replaces the old one.
  doc->SetModifiedFlag(false);
  if (LayoutContext* c = doc->context()) LayoutSetModified(c, 0);
  frame.FileNew();
  if (!frame.OpenLayoutFile(path)) return false;
  // The context is asked for again, as the pointer fetched above dates from before FileNew.
  SelectPaperForLayout(doc->context());
  GetPrinterMetrics(true);
  return true;
}

}  // namespace

// Builds paths and contents only and writes nothing. The result has three entries, or four when
// the program carries its icon resource.
std::vector<ShellFile> ShellFileTypeFiles(const std::string& dataHome, const std::string& program) {
  const std::string id = kShellAppId;
  const std::string mime = kLayoutMimeType;
  std::vector<ShellFile> files;
  // The program's icon resource, written beside the entry that names it.
  const std::string icon = qvn::JoinPath(dataHome, "applications/" + id + ".png");
  // Looked up first because both the Icon line and the extra file depend on it: without the
  // resource the entry names no icon.
  const qvn::ModuleResource* iconResource = qvn::FindModuleResource(0, "ICON", "IDR_MAINFRAME");
  files.push_back({qvn::JoinPath(dataHome, "applications/" + id + ".desktop"),
                   "[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=ﾃｯｻﾘｰ32\n" +
                       (iconResource ? "Icon=" + icon + "\n" : std::string()) +
                   "Exec=" + DesktopExecWord(program) + " %f\n"
                   "MimeType=" + mime + ";\n"
                   "DBusActivatable=true\n"
                   "Terminal=false\n"
                   "Actions=print;\n"
                   "\n"
                   "[Desktop Action print]\n"
                   "Name=印刷\n"
                   "Exec=" + DesktopExecWord(program) + " /p %f\n"});
  if (iconResource)
    files.push_back({icon, std::string(static_cast<const char*>(iconResource->data), iconResource->size)});
  files.push_back({qvn::JoinPath(dataHome, "mime/packages/" + id + ".xml"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                   "  <mime-type type=\"" + mime + "\">\n"
                   "    <comment>ﾃｯｻﾘｰ32 書類</comment>\n"
                   "    <glob pattern=\"*.lay\"/>\n"
                   "  </mime-type>\n"
                   "</mime-info>\n"});
  // Uses QuotedWord alone, because '%' starts no field code in a service file. No file argument is
  // given either: the file arrives through an Open call once the program is on the bus.
  files.push_back({qvn::JoinPath(dataHome, "dbus-1/services/" + id + ".service"),
                   "[D-BUS Service]\n"
                   "Name=" + id + "\n"
                   "Exec=" + QuotedWord(program) + "\n"});
  return files;
}

std::string ShellDataHome() {
  // A relative value counts as unset: with XDG_DATA_HOME=data and HOME=/home/u the result is
  // /home/u/.local/share.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return qvn::JoinPath(home, ".local/share");
  return {};
}

bool RegisterShellFileTypes() {
  const std::string dataHome = ShellDataHome();
  const std::string program = ThisProgram();
  // A line break in the program's path would split the Exec line and start a line of its own in
  // the files, so such a path is turned down before anything is written.
  if (dataHome.empty() || program.find_first_of("\r\n") != std::string::npos) {
    std::fprintf(stderr, "TSLY4: layout files are not registered with the desktop (no data folder)\n");
    return false;
  }
  bool ok = true;
  bool mimeChanged = false;
  for (const ShellFile& f : ShellFileTypeFiles(dataHome, program)) {
    bool changed = false;
    if (!WriteIfDifferent(f, &changed)) {
      std::fprintf(stderr, "TSLY4: cannot write %s\n", f.path.c_str());
      // One failed file doesn't stop the others; it only makes the final result false.
      ok = false;
    }
    if (changed && f.path.ends_with(".xml")) mimeChanged = true;
  }
  // Runs after the loop, when the new package file is in place for the tool to read.
  if (mimeChanged) UpdateMimeDatabase(qvn::JoinPath(dataHome, "mime"));
  return ok;
}

std::optional<std::string> LocalFileOfUri(const QString& uri, std::string* why) {
  // Lets callers pass a null `why` when they don't need the reason.
  const auto refuse = [why](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // Strict mode rejects a malformed URI, where the default mode would try to repair it.
  const QUrl url(uri, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("file")) return refuse("not a file URI");
  if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return refuse("not on this computer");
  if (url.hasQuery() || url.hasFragment()) return refuse("not a plain file URI");
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file is accepted; folders, devices and
  // pipes are not.
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return refuse("no such file");
  return path;
}

ShellOpenService::ShellOpenService(Handlers handlers) : handlers_(std::move(handlers)) {}

ShellOpenService::~ShellOpenService() {
  // Set only when both object and name were registered, so a failed Serve leaves nothing to undo
  // here.
  if (!served_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(kShellObjectPath);
  bus.unregisterService(kShellAppId);
}

bool ShellOpenService::Serve() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "TSLY4: no session bus: files are not opened from the desktop\n");
    return false;
  }
  // The object goes up before the name is claimed: a caller that waits for the name then finds the
  // object there. If the name can't be had, the object is taken down again.
  if (!bus.registerVirtualObject(kShellObjectPath, this)) {
    std::fprintf(stderr, "TSLY4: cannot serve %s on the session bus\n", kShellObjectPath);
    return false;
  }
  if (!bus.registerService(kShellAppId)) {
    bus.unregisterObject(kShellObjectPath);
    std::fprintf(stderr, "TSLY4: the bus name %s is taken: %s\n", kShellAppId, qPrintable(bus.lastError().message()));
    return false;
  }
  served_ = true;
  return true;
}

QString ShellOpenService::introspect(const QString&) const {
  // The argument types listed here must stay in step with the signatures HandleCall compares.
  return QStringLiteral(
      "<interface name=\"org.freedesktop.Application\">"
      "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
      "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
      "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
      "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
      "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
      "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
      "</interface>");
}

bool ShellOpenService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  // Called from the bus's dispatch: nothing thrown may leave here.
  try {
    return HandleCall(message, connection);
  } catch (...) {
    std::fprintf(stderr, "TSLY4: a call from the desktop could not be handled\n");
    // False tells Qt that the message was not handled.
    return false;
  }
}

bool ShellOpenService::HandleCall(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString iface = message.interface();
  const QString member = message.member();
  const QString sig = message.signature();
  const QVariantList args = message.arguments();
  QDBusConnection bus(connection);
  // A virtual object gets the Introspect call itself, so the interface text is wrapped into a full
  // node document here.
  if (iface == QLatin1String(kIntrospectable) && member == QLatin1String("Introspect")) {
    const QString xml = QStringLiteral(
                            "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                            "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\"><node>") +
                        introspect(message.path()) + QStringLiteral("</node>");
    return bus.send(message.createReply(xml));
  }
  // D-Bus allows a call without an interface name; such a call is matched by its member alone.
  if (!iface.isEmpty() && iface != QLatin1String(kAppInterface)) return false;

  if (member == QLatin1String("Activate") && sig == QLatin1String("a{sv}")) {
    RunWhenFree(handlers_.activate);
    return bus.send(message.createReply());
  }
  if (member == QLatin1String("Open") && sig == QLatin1String("asa{sv}")) {
    std::optional<std::string> chosen;
    // The first acceptable file wins and the rest are only logged: of a.lay, b.txt and c.lay, all
    // existing, a.lay opens, b.txt is "not a layout file" and c.lay gets "one layout at a time".
    // The call fails only when no file is left.
    for (const QString& uri : args.value(0).toStringList()) {
      std::string why;
      std::optional<std::string> path = LayoutFileOfUri(uri, &why);
      if (!path) Refused(uri, why);
      else if (chosen) Refused(uri, "one layout at a time");
      else chosen = std::move(path);
    }
    if (!chosen) return bus.send(InvalidArgs(message, QStringLiteral("no existing local layout file among the URIs")));
    // The path is captured by value, since the work outlives this call.
    RunWhenFree([this, path = *chosen] { handlers_.open(path); });
    return bus.send(message.createReply());
  }
  if (member == QLatin1String("ActivateAction") && sig == QLatin1String("sava{sv}")) {
    const QString action = args.value(0).toString();
    const QVariantList params = VariantsOf(args.value(1));
    if (action != QLatin1String("print")) {
      Refused(action, "no such action");
      return bus.send(InvalidArgs(message, QStringLiteral("no such action")));
    }
    // This reason stands when the count or type of the parameters is wrong; otherwise
    // LayoutFileOfUri replaces it on refusal.
    std::string why = "one file URI expected";
    std::optional<std::string> path;
    if (params.size() == 1 && params[0].userType() == QMetaType::QString)
      path = LayoutFileOfUri(params[0].toString(), &why);
    if (!path) {
      Refused(params.isEmpty() ? action : params[0].toString(), why);
      return bus.send(InvalidArgs(message, QString::fromStdString(why)));
    }
    RunWhenFree([this, file = *path] { handlers_.print(file); });
    return bus.send(message.createReply());
  }
  // A known method with another signature, such as Open with only "as", gets a clear error; an
  // unknown member falls through as not handled.
  if (member == QLatin1String("Activate") || member == QLatin1String("Open") ||
      member == QLatin1String("ActivateAction"))
    return bus.send(InvalidArgs(message, QStringLiteral("wrong arguments")));
  return false;
}

// Runs the work from the event loop once no modal window (a question, a
// dialog) is up and no earlier work is still running, in arrival order.
void ShellOpenService::RunWhenFree(std::function<void()> work) {
  if (!work) return;
  // Even with nothing in the way the work goes through a zero timer, so the reply is sent first.
  // With this object as the timer's context, waiting work is dropped when the service is
  // destroyed.
  QTimer::singleShot(busy_ || QApplication::activeModalWidget() ? kRetryWhileModalMs : 0, this,
                     [this, work = std::move(work)]() mutable {
                       // Checked again when the timer fires, as a dialog may have opened or other
                       // work begun since; the work then goes back for another 100 ms.
                       if (busy_ || QApplication::activeModalWidget()) {
                         RunWhenFree(std::move(work));
                         return;
                       }
                       // The work may ask a question and so run an event loop of its own, in which
                       // further timers fire. The flag keeps a second file from being opened
                       // inside the first.
                       busy_ = true;
                       try {
                         // Exceptions stop here so that the flag is always cleared; left set, it
                         // would hold back all later work.
                         work();
                       } catch (...) {
                         std::fprintf(stderr, "TSLY4: a file from the desktop could not be handled\n");
                       }
                       busy_ = false;
                     });
}

std::unique_ptr<ShellOpenService> ServeShellOpen(CMainFrame& frame) {
  new FramePublisher(&frame);
  ShellOpenService::Handlers h;
  // The handlers hold the frame by reference, so it must live as long as the service can run them.
  h.activate = [&frame] { BringToFront(frame); };
  h.open = [&frame](const std::string& path) {
    OpenFromDesktop(frame, path);
    // Done even when the file was not opened, so the user sees the editor either way.
    BringToFront(frame);
  };
  h.print = [&frame](const std::string& path) {
    // Prints only after a successful open; otherwise the old or an empty layout would go to the
    // printer.
    if (OpenFromDesktop(frame, path)) frame.PrintLayout(false);
  };
  auto service = std::make_unique<ShellOpenService>(std::move(h));
  // The result is not needed: without a bus the service stays idle and the editor runs on.
  service->Serve();
  return service;
}

}  // namespace tsly
