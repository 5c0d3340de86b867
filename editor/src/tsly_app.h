// The editor's application pieces apart from its windows: the command line,
// the dialogs library bound for the run, the imaging control's class
// registration, and the choice of postcard paper among a printer's papers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tsly {

struct TslyCommand {
  enum class Kind { New, Open, Print, Embedding };
  Kind kind = Kind::New;
  std::string file;  // native path, for Open and Print
};
// "/p" or "-p" (any case) with a file prints it; a file alone opens it;
// "/Embedding" or "/Automation" starts without a window; nothing: new.
TslyCommand ParseTslyCommandLine(const std::vector<std::string>& args);

// Whether the template takes a file: a native match by its extension ".lay"
// (any case). A file named on the command line or sent by the desktop is
// held to it alike.
bool IsLayoutFileName(const std::string& path);

// SIGTERM and SIGINT: caught from the very start of the run and counted;
// the run acts on them from its event loops (the frame's close) and between
// printed pages.
void CatchStopSignals();
int StopSignalCount();
// Forgets the signals counted so far (a test that raised one).
void ClearStopSignals();

// The dialogs library's 20 exports in their slot order.
enum class TsySlot : int {
  DoChgDirDlg, DoNewGrpDlg, DoMntGrpDlg, DoFntEffectDlg, DoPicFileDlg, DoPicFileDlg2, GetPicFileName,
  DoPicEffectDlg, DoPicConvDlg, SetParentWnd, ProcessMessages, RotateDIB, Color256DIB, RenderDIB,
  RenderGrayDIB, RealizeImgPalette, OpenLorvex, ShowLorvex, CloseLorvex, FormatString, Count
};
const char* TsySlotName(TsySlot slot);

// The binding of tsy_dll.so for the run. A slot without its export stands
// for the stub: callers use Call, which answers 0 for a stub and shows the
// stub's message the first time in the run.
class TsyDll {
 public:
  static TsyDll& Instance();
  // Binds the library when the imaging control is registered; every slot
  // starts as its stub.
  void Load();
  void Free();
  bool loaded() const { return loaded_; }
  const std::string& helpFile() const { return helpFile_; }
  void* Export(TsySlot slot) const { return slots_[static_cast<int>(slot)]; }

  template <class R, class... A, class... P>
  R Call(TsySlot slot, P&&... args) {
    if (void* f = Export(slot)) return reinterpret_cast<R (*)(A...)>(f)(std::forward<P>(args)...);
    MissingLibraryStub();
    return R{};
  }
  // Shows the stub's message on its first call of the run.
  void MissingLibraryStub();
  // Tests: forget the message was shown.
  void ResetStubMessage() { stubShown_ = false; }

 private:
  void* slots_[static_cast<int>(TsySlot::Count)] = {};
  uint32_t module_ = 0;
  bool loaded_ = false;
  bool stubShown_ = false;
  std::string helpFile_;
};

// Whether the imaging control's class is registered (its registration is
// written by qvn::RegisterImagingControlClass at every start).
bool IsImgControlRegistered();

// The postcard paper among a printer's papers (names CP932): the number of
// the last paper whose name equals one of the five postcard names, or -1.
int32_t FindPostcardPaper(const std::vector<std::pair<int16_t, std::string>>& papers);

}  // namespace tsly
