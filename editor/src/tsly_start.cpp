#include "tsly_start.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_memory.h"
#include "folder_tables.h"
#include "font_list.h"
#include "item_templates.h"
#include "main_frame.h"
#include "qvn/imaging.h"
#include "qvn/system/mutex.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "shell_open.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_print.h"
#include "tsly_profile.h"
#include "tsly_view.h"

namespace tsly {

namespace {

void ApplyTextTemplate(const TslySettings& s) {
  if (TextItem* t = ItemTemplates.text) {
    qvn::CopyToField(t->faceName, sizeof t->faceName, s.defFaceName);
    t->pointSize = s.defFaceSize;
  }
}

void TakeTextTemplate(TslySettings& s) {
  if (const TextItem* t = ItemTemplates.text) {
    s.defFaceName = qvn::FieldText(t->faceName, sizeof t->faceName);
    s.defFaceSize = t->pointSize;
  }
}

// The folder lists live in the engine's tables for the run: the engine's
// picture commands and the browser link read them there, and what the run
// changed is written back from them.
struct EngineFolderTable {
  int32_t (*add)(const char*, const char*, int32_t);
  const char* (*title)(int32_t);
  const char* (*path)(int32_t);
  int32_t (*type)(int32_t);
};
const EngineFolderTable kEngineFolderTables[] = {
    {LayFolderAdd, LayFolderTitle, LayFolderPath, LayFolderType},
    {TextFolderAdd, TextFolderTitle, TextFolderPath, TextFolderType},
    {ClipartFolderAdd, ClipartFolderTitle, ClipartFolderPath, ClipartFolderType},
};
std::vector<FolderListEntry>& ListOf(TslySettings& s, int table) {
  return table == 0 ? s.folders.layout : table == 1 ? s.folders.text : s.folders.clipart;
}

void GiveFolderTables(TslySettings& s) {
  for (int t = 0; t < 3; ++t)
    for (const FolderListEntry& e : ListOf(s, t)) kEngineFolderTables[t].add(e.title.c_str(), e.path.c_str(), e.type);
  SetIllustDrive(s.illustDrive.c_str());
}

void TakeFolderTables(TslySettings& s) {
  for (int t = 0; t < 3; ++t) {
    const EngineFolderTable& table = kEngineFolderTables[t];
    std::vector<FolderListEntry>& list = ListOf(s, t);
    list.clear();
    for (int32_t i = 0; i < kFolderListSize && table.title(i); ++i) {
      const char* path = table.path(i);
      list.push_back({table.title(i), path ? path : "", table.type(i)});
    }
  }
  s.illustDrive = GetIllustDrive();
}

// What the end writes and frees, whichever way the run ends.
struct RunEnd {
  bool settingsRead = false;
  TslySettings settings;
  ~RunEnd() {
    if (settingsRead) {
      TakeTextTemplate(settings);
      TakeFolderTables(settings);
      WriteTslySettings(TslyProfile::Registry(), settings);
    }
    TsyDll& dll = TsyDll::Instance();
    if (dll.loaded()) {
      dll.Call<int16_t>(TsySlot::ProcessMessages);
      dll.Free();
    }
    SetEngineHost(nullptr);
    EngineFreeAll();
    FontListFree();
  }
};

// Acts on SIGTERM and SIGINT from every event loop of the run (start-up
// message boxes included), polled since a handler may do nothing more than
// count. The first signal while the main window runs is the frame's close,
// the same as the user's (the unsaved-changes question goes through the
// modal runner); a signal before that, or another one while the close is
// refused or under way, ends the run at once (the settings are still
// written when they were read).
class StopSignalWatch {
 public:
  explicit StopSignalWatch(QApplication* app) {
    timer_ = new QTimer(app);
    QObject::connect(timer_, &QTimer::timeout, app, [this] { Tick(); });
    timer_->start(100);
  }
  ~StopSignalWatch() { delete timer_; }
  void SetFrame(CMainFrame* frame) { frame_ = frame; }
  // Whether the run is to end without its main loop.
  bool Ended() const { return ended_ || (StopSignalCount() > 0 && !frame_); }

 private:
  void Tick() {
    const int n = StopSignalCount();
    if (n == acted_) return;
    const bool first = acted_ == 0;
    acted_ = n;
    if (first && frame_ && frame_->isVisible()) {
      // Queued: the close may ask its question in a nested loop, and a timer
      // does not fire again while its own slot runs; the watch has to see a
      // second signal meanwhile.
      QMetaObject::invokeMethod(frame_, [frame = frame_] { frame->close(); }, Qt::QueuedConnection);
      return;
    }
    ended_ = true;
    qvn::EndRun(0);  // every running loop ends, modal ones too
  }

  QTimer* timer_ = nullptr;
  CMainFrame* frame_ = nullptr;
  int acted_ = 0;
  bool ended_ = false;
};

}  // namespace

int RunTsly4(const std::vector<std::string>& args) {
  CatchStopSignals();
  const TslyCommand cmd = ParseTslyCommandLine(args);
  // A print run and an embedding start show no window and need no display.
  const bool noWindow = cmd.kind == TslyCommand::Kind::Print || cmd.kind == TslyCommand::Kind::Embedding;
  if (!noWindow && !qvn::HaveDisplay() && !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "TSLY4: no display to show the window on (set DISPLAY)\n");
    return 1;
  }
  QApplication* app = qvn::EnsureApplication();
  if (!app) {
    std::fprintf(stderr, "TSLY4: the user interface could not start\n");
    return 1;
  }
  app->setApplicationName(QString::fromUtf8("ﾃｯｻﾘｰ32"));
  StopSignalWatch stop(app);
  qvn::NamedMutex instance;
  if (instance.Create("Tessaly.mtx") == qvn::NamedMutex::Result::AlreadyExists) {
    qvn::ShowMessageBox(0, qvn::Sj("すでに実行しています"), qvn::Sj("ﾃｯｻﾘｰ"),
                        qvn::MB_ICONINFORMATION | qvn::MB_SETFOREGROUND, true);
    // A print run that printed nothing says so by its exit code.
    if (cmd.kind != TslyCommand::Kind::Print) return 0;
    std::fprintf(stderr, "TSLY4: another editor is running; not printed: %s\n", cmd.file.c_str());
    return 1;
  }
  RunEnd end;
  qvn::RegisterImagingControlClass();
  TsyDll::Instance().Load();
  if (!IsImgControlRegistered() || stop.Ended()) return 0;
  RegisterShellFileTypes();
  // Started for embedding there is no object to serve: nothing to do.
  if (cmd.kind == TslyCommand::Kind::Embedding) return 0;

  ShellEngineHost host;
  SetEngineHost(&host);
  const TslyProfile framework = TslyProfile::Registry();
  int code = 0;
  {
    CMainFrame frame(ReadWindowPlacement(framework));
    if (!frame.document() || !frame.document()->context()) {
      std::fprintf(stderr, "TSLY4: no memory for the layout\n");
      return 1;
    }
    frame.recent.Read(framework);
    frame.RebuildRecentMenu();
    if (cmd.kind == TslyCommand::Kind::New) {
      SelectPaperForLayout(frame.document()->context());
      GetPrinterMetrics(true);
    } else if (!IsLayoutFileName(cmd.file)) {
      // The template takes only its own files, as from the desktop.
      std::fprintf(stderr, "TSLY4: not a layout file (*.lay): %s\n", cmd.file.c_str());
      return 1;
    } else if (!frame.OpenLayoutFile(cmd.file)) {
      return 1;
    }
    // Asked to end before the work: a print run has not printed.
    if (stop.Ended()) return cmd.kind == TslyCommand::Kind::Print ? 1 : 0;
    if (cmd.kind == TslyCommand::Kind::Print) {
      if (!frame.PrintLayout(false)) return 1;
      // What was read is printed; a file read only in part is no full print.
      if (!frame.document()->readShort()) return 0;
      std::fprintf(stderr, "TSLY4: printed in part: %s: %s\n", frame.document()->readShortWhat().c_str(),
                   cmd.file.c_str());
      return 1;
    }

    end.settings = ReadTslySettings(TslyProfile::Active(), TslyProfile::Ini(TslyProfile::IniPath()),
                                    qvn::ProgramFolder());
    end.settingsRead = true;
    GiveFolderTables(end.settings);
    host.fastBmpSize = end.settings.nFastBmpSize > 0 ? end.settings.nFastBmpSize : 256;
    ApplyTextTemplate(end.settings);
    frame.senderData.records = ReadSenderRecords(framework);
    frame.senderData.prefixSjis = end.settings.winTitle;
    frame.fInitLorvex = end.settings.fInitLorvex;
    const WindowPlacement placement = ReadWindowPlacement(framework);
    frame.UpdateFontCombos();
    const std::unique_ptr<ShellOpenService> shellOpen = ServeShellOpen(frame);
    if (!stop.Ended()) {
      if (placement.showCmd == 3) frame.showMaximized();
      else frame.show();
      stop.SetFrame(&frame);
      QObject::connect(app, &QApplication::lastWindowClosed, app, &QApplication::quit);
      code = app->exec();
      stop.SetFrame(nullptr);
    }
    end.settings.fInitLorvex = frame.fInitLorvex;
    WriteSenderRecords(framework, frame.senderData.records);
    frame.recent.Write(framework);
    WriteWindowPlacement(framework, frame.Placement());
  }
  return code;
}

}  // namespace tsly
