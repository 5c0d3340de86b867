// Layout files from the desktop: the files that make them known to the
// desktop, the URIs accepted from the bus, and the running TSLY4 opening and
// printing a file handed to it over the session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QImage>
#include <QUrl>
#include <filesystem>

#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "pdfcheck.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/msgbox.h"
#include "shell_open.h"
#include "testenv.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// XDG_DATA_HOME has to be set before this is called: getenv gives null for an unset variable, and
// a std::string cannot be made from that.
std::string DataHome() { return std::getenv("XDG_DATA_HOME"); }

// An entry with DBusActivatable=true has to be named after the program's bus name, so this name
// and the one in the service file change together.
std::string DesktopFile() { return DataHome() + "/applications/org.halvernbrastel.Tessaly.desktop"; }

// A new layout already has its base page, so the file holds one page more than asked for: 3 gives
// 4. The failure check is an EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string WriteLayout(const std::string& name, int pages) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  for (int i = 0; i < pages; ++i) LayoutAddPage(ctx);
  const std::string path = qvn::test::MakeTempDir("lay") + "/" + name;
  const LayoutFileResult r = SaveLayoutFile(ctx, path);
  LayoutClose(ctx, 0);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  return path;
}

// As file managers send them: percent-encoded.
QString FileUri(const std::string& path) {
  // The encoded form is plain ASCII, so reading it as Latin-1 loses nothing, even for a Japanese
  // file name.
  return QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded());
}

// Tells whether a file was written between two looks. Writing in place moves the modification
// time, and replacing the file by a new one changes the inode, so the two are compared together.
struct FileStamp {
  ino_t inode = 0;
  timespec mtime{};
  bool operator==(const FileStamp& o) const {
    return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
FileStamp StampOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

// Runs the event loop between the checks, so work queued in this process goes on while the test
// waits. The condition is tested before the clock: one that already holds succeeds without
// waiting, and false means the time ran out.
template <class F>
bool WaitUntil(F done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Blocks without running this process's event loop, so it suits the editor running as a program of
// its own. A service in the test process could not answer it.
QDBusMessage CallEditor(const QString& member, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(kShellAppId, kShellObjectPath, "org.freedesktop.Application",
                                                     member);
  call.setArguments(args);
  // Without this the bus could start a program from the installed service file, and the call would
  // reach something other than the editor under test.
  call.setAutoStartService(false);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// Empty while no such window exists, and an empty optional equals no title, so a wait can compare
// the result directly while the program is still starting.
std::optional<std::string> EditorTitle() {
  const std::vector<uint32_t> found = qvn::BusFindWindowsByTitlePrefix(qvn::Sj("ﾃｯｻﾘｰ32 - "));
  if (found.empty()) return std::nullopt;
  return qvn::BusWindowText(found.front());
}

}  // namespace

TEST(ShellFileTypes, AreWrittenWhereMissingAndLeftAloneWhenUnchanged) {
  ASSERT_TRUE(RegisterShellFileTypes());
  // The running program here is the test itself, so its own path is what the files must name.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::vector<ShellFile> files = ShellFileTypeFiles(DataHome(), program);
  ASSERT_EQ(files.size(), 3u);
  // Taken after the first registration; the later ones are measured against these.
  std::vector<FileStamp> stamps;
  for (const ShellFile& f : files) {
    EXPECT_EQ(qvn::test::ReadFile(f.path), f.text) << f.path;
    stamps.push_back(StampOf(f.path));
  }
  EXPECT_EQ(files[0].path, DesktopFile());
  EXPECT_EQ(files[1].path, DataHome() + "/mime/packages/org.halvernbrastel.Tessaly.xml");
  EXPECT_EQ(files[2].path, DataHome() + "/dbus-1/services/org.halvernbrastel.Tessaly.service");
  // The MIME database of the data home knows the type now.
  EXPECT_TRUE(qvn::FileExists(DataHome() + "/mime/application/x-tessaly-layout.xml"));

  // With nothing changed, a second registration must leave the files untouched and not write the
  // same text again.
  ASSERT_TRUE(RegisterShellFileTypes());
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(StampOf(files[i].path) == stamps[i]) << files[i].path;

  // One file is spoiled: it has to get its text back, while the service file beside it keeps its
  // stamp.
  qvn::test::WriteFile(files[0].path, "[Desktop Entry]\nExec=/somewhere/else\n");
  ASSERT_TRUE(RegisterShellFileTypes());
  EXPECT_EQ(qvn::test::ReadFile(files[0].path), files[0].text);
  EXPECT_TRUE(StampOf(files[2].path) == stamps[2]);
}

TEST(ShellFileTypes, NameTheTypeTheActionsAndTheProgramQuoted) {
  // The path holds the characters that need care: a space, a dollar sign, a quote, a percent sign
  // and a backslash.
  const std::vector<ShellFile> files = ShellFileTypeFiles("/d", "/opt/a b/$x\"%\\.bin");
  ASSERT_EQ(files.size(), 3u);
  // The desktop entry is escaped twice, once for the quoted argument and once for the value as a
  // string: the dollar sign and the quote get two backslashes, and a backslash becomes four. A
  // percent sign is doubled because %f and its like are field codes here.
  EXPECT_EQ(files[0].text,
            "[Desktop Entry]\nType=Application\nName=ﾃｯｻﾘｰ32\n"
            "Exec=\"/opt/a b/\\\\$x\\\\\"%%\\\\\\\\.bin\" %f\n"
            "MimeType=application/x-tessaly-layout;\nDBusActivatable=true\nTerminal=false\nActions=print;\n\n"
            "[Desktop Action print]\nName=印刷\nExec=\"/opt/a b/\\\\$x\\\\\"%%\\\\\\\\.bin\" /p %f\n");
  EXPECT_NE(files[1].text.find("<mime-type type=\"application/x-tessaly-layout\">"), std::string::npos);
  EXPECT_NE(files[1].text.find("<glob pattern=\"*.lay\"/>"), std::string::npos);
  // The service file has one layer of escaping, so the dollar sign and the quote get one
  // backslash, a backslash becomes two, and the percent sign stays as it is.
  EXPECT_EQ(files[2].text, "[D-BUS Service]\nName=org.halvernbrastel.Tessaly\nExec=\"/opt/a b/\\$x\\\"%\\\\.bin\"\n");
}

TEST(ShellOpenUris, OnlyFileUrisOfExistingRegularFilesAreTaken) {
  const std::string dir = qvn::test::MakeTempDir("uris");
  const std::string plain = dir + "/a.lay";
  const std::string japanese = dir + "/年賀 状.lay";
  // The content is no layout, and the path is still accepted below: this step judges the URI and
  // the sort of file, not what is in it.
  qvn::test::WriteFile(plain, "x");
  qvn::test::WriteFile(japanese, "x");
  const struct {
    QString uri;
    // Empty means the URI is refused. The host may be missing or localhost; a query, a fragment,
    // another scheme or a bare path is refused, and so are a folder and a device, although both
    // exist.
    std::optional<std::string> path;
  } cases[] = {
      {FileUri(plain), plain},
      {QString::fromStdString("file://localhost" + plain), plain},
      {FileUri(japanese), japanese},
      {QString::fromStdString("http://example.com" + plain), std::nullopt},
      {QString::fromStdString("file://elsewhere" + plain), std::nullopt},
      {QString::fromStdString("file://" + plain + "?x=1"), std::nullopt},
      {QString::fromStdString("file://" + plain + "#p"), std::nullopt},
      {FileUri(dir + "/missing.lay"), std::nullopt},
      {FileUri(dir), std::nullopt},
      {FileUri("/dev/null"), std::nullopt},
      {QString::fromStdString(plain), std::nullopt},
      {"a.lay", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(LocalFileOfUri(c.uri, &why), c.path) << c.uri.toStdString();
    if (!c.path) {
      // A refusal must also give its reason.
      EXPECT_FALSE(why.empty()) << c.uri.toStdString();
    }
  }
}

TEST(ShellOpenService, AFileFromTheDesktopAsksAboutUnsavedChangesFirst) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  const std::string path = WriteLayout("desk.lay", 2);
  CMainFrame frame(WindowPlacement{});
  // Declared after the frame it works on, so it is destroyed first and does not outlive it.
  std::unique_ptr<ShellOpenService> service = ServeShellOpen(frame);
  frame.document()->SetModifiedFlag(true);
  int asked = 0;
  int answer = qvn::IDCANCEL;
  // The hook reads answer by reference, so the test changes the reply from Cancel to No without
  // installing another hook.
  const qvn::MessageBoxHook previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    EXPECT_EQ(r.text, "新規 への変更を保存しますか?");
    ++asked;
    return answer;
  });
  // A caller of its own on the bus, as a file manager would be.
  QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
  ASSERT_TRUE(caller.isConnected());
  QDBusMessage open = QDBusMessage::createMethodCall(kShellAppId, kShellObjectPath, "org.freedesktop.Application",
                                                     "Open");
  open << QStringList{FileUri(path)} << QVariantMap{};
  // The service answers from this thread's event loop. A blocking call would stop that loop and
  // wait for a reply that could not come, so the call is asynchronous and WaitUntil runs the loop.
  caller.asyncCall(open);
  ASSERT_TRUE(WaitUntil([&] { return asked == 1; }));
  // One more round of events after the answer, so that a file opened in spite of Cancel would show
  // in the checks below.
  QCoreApplication::processEvents();
  EXPECT_EQ(frame.document()->path(), "");  // cancelled: the changes stay
  EXPECT_TRUE(frame.document()->IsModified());

  answer = qvn::IDNO;
  caller.asyncCall(open);
  ASSERT_TRUE(WaitUntil([&] { return frame.document()->path() == path; }));
  // The second request asks again: the earlier Cancel is not remembered, and the document was
  // still changed.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(frame.windowTitle(), QString::fromUtf8("ﾃｯｻﾘｰ32 - desk.lay"));
  EXPECT_FALSE(frame.document()->IsModified());
  // The hook refers to local variables of this test, so the previous one goes back before they are
  // gone.
  qvn::SetMessageBoxHook(previous);
  QDBusConnection::disconnectFromBus("file-manager");
}

TEST(ShellOpenProgram, TheRunningEditorOpensAndPrintsFilesHandedOverTheBus) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  const std::string path = WriteLayout("はがき.lay", 3);  // the base page and three more
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/out.pdf";
  // The editor inherits the variable when it starts and prints to this file. It is unset right
  // after the start, so the test process does not keep it.
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {}, &error);
  unsetenv("QVN_PRINT_TO");
  ASSERT_NE(pid, 0) << error;
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  const bool up = WaitUntil([&] { return bus->isServiceRegistered(kShellAppId).value(); });
  // Not an ASSERT: returning here would skip the lines at the end that stop the program.
  EXPECT_TRUE(up);
  if (up) {
    // The start wrote the desktop's files for the program itself.
    const std::string program = std::filesystem::canonical(qvn::test::BinDir() + "/TSLY4").string();
    EXPECT_NE(qvn::test::ReadFile(DesktopFile()).find("Exec=\"" + program + "\" %f\n"), std::string::npos);
    // The entry names the program's own icon, written beside it.
    const std::string icon = DataHome() + "/applications/org.halvernbrastel.Tessaly.png";
    EXPECT_NE(qvn::test::ReadFile(DesktopFile()).find("\nIcon=" + icon + "\n"), std::string::npos);
    EXPECT_EQ(QImage(QString::fromStdString(icon)).size(), QSize(48, 48));
    // The bus name can be there before the window is, so the title is waited for separately.
    ASSERT_TRUE(WaitUntil([] { return EditorTitle() == qvn::Sj("ﾃｯｻﾘｰ32 - 新規"); }));

    // Refused: nothing opened, nothing run.
    const std::string notLayout = std::filesystem::path(path).parent_path().string() + "/notes.txt";
    // The file exists and is a regular one, so what gets it refused is that it is no layout.
    qvn::test::WriteFile(notLayout, "text");
    for (const QString& bad : {QString("http://example.com/a.lay"), FileUri(path + ".missing"),
                               FileUri(std::filesystem::path(path).parent_path().string()),
                               QString("file:///bin/sh?x"), FileUri(notLayout)}) {
      // One after another: a foreign scheme, a missing file, a folder, a query behind an existing
      // program, and the text file. Each must come back as an error reply and not go unanswered.
      const QDBusMessage r = CallEditor("Open", {QStringList{bad}, QVariantMap{}});
      EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage) << bad.toStdString();
    }
    const QDBusMessage noAction =
        CallEditor("ActivateAction", {QString("run"), QVariantList{FileUri(path)},
                                      QVariantMap{}});
    EXPECT_EQ(noAction.type(), QDBusMessage::ErrorMessage);
    // Here the action is known but has no file; the call before had a good file and an unknown
    // action.
    const QDBusMessage noFile = CallEditor("ActivateAction", {QString("print"), QVariantList{}, QVariantMap{}});
    EXPECT_EQ(noFile.type(), QDBusMessage::ErrorMessage);
    // A single string where the list of URIs belongs: arguments of the wrong type are refused as
    // well.
    EXPECT_EQ(CallEditor("Open", {QString("x"), QVariantMap{}}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(EditorTitle(), qvn::Sj("ﾃｯｻﾘｰ32 - 新規"));

    const QDBusMessage opened = CallEditor("Open", {QStringList{FileUri(path)}, QVariantMap{}});
    EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    EXPECT_TRUE(WaitUntil([] { return EditorTitle() == qvn::Sj("ﾃｯｻﾘｰ32 - はがき.lay"); })) << *EditorTitle();

    EXPECT_EQ(CallEditor("Activate", {QVariantMap{}}).type(), QDBusMessage::ReplyMessage);
    const QDBusMessage printed = CallEditor(
        "ActivateAction", {QString("print"), QVariantList{FileUri(path)},
                           QVariantMap{}});
    EXPECT_EQ(printed.type(), QDBusMessage::ReplyMessage) << printed.errorMessage().toStdString();
    // Waited for, because the reply may arrive before the PDF is complete. Four pages are the base
    // page and the three added to it.
    EXPECT_TRUE(WaitUntil([&] { return qvn::test::PdfInfoLine(pdf, "Pages") == "4"; }));
  }
  ::kill(pid, SIGTERM);
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 30000);
  // Ends a program that ignored the signal for 30 seconds, so it is not left behind on the session
  // bus.
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  EXPECT_EQ(w.state, qvn::ProcessWait::State::Exited);
  // Code 0 means the editor took the signal as a request to close and ended in the ordinary way.
  EXPECT_EQ(w.exitCode, 0);
}
