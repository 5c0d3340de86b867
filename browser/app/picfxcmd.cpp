// The picture-effect command of the main window: the dialogs library's
// effect editor on the selected picture, whose result replaces the file in
// place or goes to a new file.
#include <cstdint>
#include <string>

#include "inplace.h"
#include "mainfrm.h"
#include "messages.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"

using namespace lorvex;

namespace {

constexpr size_t kPathBuffer = 260;

std::string CannotSaveQuestion(const std::string& pathSjis, const char* secondLineUtf8) {
  return std::string(qvn::Sj("「")) + pathSjis + qvn::Sj("」のファイルは保存できません。") + "\r\n" +
         qvn::Sj(secondLineUtf8);
}

bool Replaceable(const std::string& pathSjis) {
  return !pathSjis.empty() && CanReplaceFile(qvn::NativePathFromSjis(pathSjis));
}

}  // namespace

bool TMainFrm::SavePictureInPlace(uint32_t dib) {
  TLxNodeInfo* rec = CurrentNodeInfo();
  if (!rec || !dib) return false;
  const std::string path = access_->GetPictureFilePath(*rec);
  if (path.empty()) return false;
  try {
    qvn::ImagingControl control;
    if (control.getFileInfo(path, 0) != 0) return false;
    const int16_t format = control.infoFormat();
    const int16_t bits = control.infoBits();
    // One picture is written: a file of more pages is not replaced (the
    // caller offers another file).
    if (HasLaterPages(path)) return false;
    const bool ownColours = bits == 1 && StoresTwoOwnColours(path);
    if (control.setDib(dib) != 0) return false;
    // The save at one bit would take black and white.
    if (ownColours && control.colorRes(1, qvn::imaging_palette::Optimal, qvn::imaging_dither::None, 2) != 0)
      return false;
    // The control writes a temporary file and renames it over the old one.
    if (control.save(path, format, bits, InPlaceQualityFactor(format), false) != 0) return false;
  } catch (const qvn::ImagingException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The cached thumbnail shows the picture as it was.
  access_->DropThumbnail(*rec);
  return true;
}

void TMainFrm::MPicFxClick() {
  TLxNodeInfo* rec = CurrentNodeInfo();
  char path[kPathBuffer] = {};
  if (rec) qvn::CopyToField(path, sizeof path, access_->GetPictureFilePath(*rec));
  const std::string pathSjis = qvn::FieldText(path, sizeof path);
  qvn::ModuleHandle lib = qvn::LoadModule("tsy_dll.dll");
  if (!lib) return;
  using DoPicEffectDlgFn = uint32_t (*)(uint32_t);
  using DoPicConvDlgFn = int32_t (*)(uint32_t, char*);
  using SetParentWndFn = void (*)(uint32_t);
  auto effect = reinterpret_cast<DoPicEffectDlgFn>(qvn::FindExport(lib, "DoPicEffectDlg"));
  auto parent = reinterpret_cast<SetParentWndFn>(qvn::FindExport(lib, "SetParentWnd"));
  if (parent) parent(handle());
  const uint32_t style = qvn::MB_OKCANCEL | qvn::MB_ICONWARNING;
  if (!Replaceable(pathSjis) &&
      LxMessage(handle(), CannotSaveQuestion(pathSjis, "ｴﾌｪｸﾄを実行しますか？"), style, false) != qvn::IDOK) {
    qvn::FreeModule(lib);
    return;
  }
  const uint32_t dib = GetSelectedPicture();
  if (!dib) {
    qvn::FreeModule(lib);
    return;
  }
  uint32_t edited = 0;
  bool pictureSelected = false;
  int position = -1;
  if (effect) {
    LxNode* sel = tree_.selected();
    pictureSelected = sel && sel->info() && sel->info()->kind == kNodePicture && sel->parent();
    if (pictureSelected) {
      const auto& siblings = sel->parent()->children();
      for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == sel) position = static_cast<int>(i);
    }
    edited = effect(dib);
  }
  if (edited) {
    bool saved = false;
    // The picture on show is read again from the file it now is.
    DropShownPicture();
    if (Replaceable(pathSjis)) saved = SavePictureInPlace(edited);
    // A file that cannot be written (also one that failed just now) keeps
    // its picture; the edited one may go to another file.
    if (!saved && LxMessage(handle(), CannotSaveQuestion(pathSjis, "別ファイルに保存しますか？"), style, false) ==
                      qvn::IDOK) {
      if (auto conv = reinterpret_cast<DoPicConvDlgFn>(qvn::FindExport(lib, "DoPicConvDlg"))) conv(edited, path);
    }
    ListAgain(false);
    if (pictureSelected && position >= 0) {
      LxNode* folder = tree_.selected();
      if (folder && position < static_cast<int>(folder->children().size()))
        SelectNode(folder->child(static_cast<size_t>(position)));
    }
  }
  ::GlobalFree(dib);
  if (edited) ::GlobalFree(edited);
  qvn::FreeModule(lib);
}
