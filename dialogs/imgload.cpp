/*
 * Loads one picture file into the caller's imaging control, returning 1, or 0 after a failure
 * message. The extension picks the route: camera files fall back on a converter library, large
 * metafiles are shrunk, and other files load directly. Every route loads through TryLoad, which
 * turns an ImagingException into false. A single question form, created on first use, serves all
 * loads and is given the file's name beforehand.
 */
#include "imgload.h"

#include <unistd.h>

#include <QPointer>
#include <string>

#include "askfrm.h"
#include "libapp.h"
#include "msgdlg.h"
#include "qvn/boundary.h"
#include "qvn/imaging.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/system/tempfiles.h"
#include "qvn/text/text.h"

namespace qvn::dialogs {

namespace {

using shared::TAskFrmDlg;

QPointer<TAskFrmDlg>& QuestionFormPointer() {
  // The pointer object is never destroyed, so it stays usable during static destruction. QPointer
  // turns null when the form is deleted elsewhere, and QuestionForm then creates a new one.
  static auto* form = new QPointer<TAskFrmDlg>;
  return *form;
}

// Created once, owned by the library application, kept to the unload.
TAskFrmDlg& QuestionForm() {
  QPointer<TAskFrmDlg>& form = QuestionFormPointer();
  if (!form) {
    EnsureApplication();
    form = new TAskFrmDlg(nullptr);
    shared::TheLibraryApp().adopt(form.data());
  }
  return *form;
}

// Loads a file as stored or at `bits`; content the control does not know is
// asked about only for a raw FAX file (the dialogs of this library always
// have a user to ask).
bool TryLoad(ImagingControl& control, const std::string& pathSjis, int16_t bits) {
  // The path is captured by value because the handler stays set on the control after this function
  // returns.
  control.setOnLoadInfo([pathSjis](ImagingControl& c) { shared::AnswerLoadInfo(QuestionForm(), c, pathSjis, true); });
  try {
    return control.load(pathSjis, bits, 0, -1) == 0;
  } catch (const ImagingException&) {
    return false;
  }
}

// The camera maker's converter, looked for beside this library only.
using ConvQV10Fn = int32_t (*)(uint32_t, const char*, const char*, int32_t);

bool ConvertCameraFile(const std::string& cameraSjis, const std::string& bmpSjis) {
  // The address of a function in this module identifies the module whose folder is searched.
  const std::string folder = ModuleFolderOf(reinterpret_cast<const void*>(&ConvertCameraFile));
  std::optional<std::string> folderSjis = SjisFromNativePath(folder);
  if (!folderSjis) return false;
  const std::string moduleName = *folderSjis + "/QV10.DLL";
  if (FindModuleFile(moduleName).empty()) return false;
  const ModuleHandle module = LoadModule(moduleName);
  if (!module) return false;
  auto conv = reinterpret_cast<ConvQV10Fn>(FindExport(module, "ConvQV10"));
  if (conv) conv(shared::TheLibraryApp().ownerWindow(), cameraSjis.c_str(), bmpSjis.c_str(), 1);
  FreeModule(module);
  // True means only that the converter was called; its own result is not read, and LoadCameraFile
  // learns from loading the BMP whether it worked.
  return conv != nullptr;
}

// A camera file the control cannot read: converted into a numbered BMP in a
// private folder, loaded from there and brought to the camera's 320 x 240.
// The folder and its file go on every path.
bool LoadCameraFile(ImagingControl& control, TAskFrmDlg& form, const std::string& pathSjis) {
  if (pathSjis.size() > kConvPathMax) return false;
  PrivateTempDir temp;
  if (!temp.ok()) return false;
  std::optional<PrivateTempDir::File> file = temp.CreateNumberedFile("tmp", "bmp");
  if (!file) return false;
  ::close(file->fd);
  std::optional<std::string> tempSjis = SjisFromNativePath(file->path);
  if (!tempSjis || tempSjis->size() > kConvPathMax) return false;
  if (!ConvertCameraFile(pathSjis, *tempSjis)) return false;
  form.memory().setFileName(pathSjis);
  if (!TryLoad(control, *tempSjis, 0)) return false;
  try {
    control.size(320.f, 240.f, 1);
  } catch (const ImagingException&) {
    return false;
  }
  return true;
}

}  // namespace

std::string UpperExtension(std::string_view pathSjis) {
  const size_t slash = FindLastByte(pathSjis, '/');
  const size_t backslash = FindLastByte(pathSjis, '\\');
  size_t start = 0;
  if (slash != std::string_view::npos) start = slash + 1;
  // The later separator wins, so a dot in a folder name is no extension: "a.b/c" gives "" and
  // "a/b\c.cam" gives ".CAM".
  if (backslash != std::string_view::npos && backslash + 1 > start) start = backslash + 1;
  const std::string_view name = pathSjis.substr(start);
  const size_t dot = FindLastByte(name, '.');
  return dot == std::string_view::npos ? std::string() : AsciiUpper(name.substr(dot));
}

std::string FullPathSjis(std::string_view pathSjis) {
  const std::string native = NativePathFromSjis(pathSjis);
  if (!native.empty() && native[0] == '/') return std::string(pathSjis);
  char cwd[4096];
  // If the current directory cannot be read, or the joined path has no CP932 form, the path comes
  // back as given.
  if (!::getcwd(cwd, sizeof cwd)) return std::string(pathSjis);
  std::optional<std::string> full = SjisFromNativePath(JoinPath(cwd, native));
  return full ? *full : std::string(pathSjis);
}

void ReportLoadFailure(std::string_view fullPathSjis) {
  shared::MessageDlg(std::string(fullPathSjis) + "\r\n" + Sj("このﾃﾞｰﾀは読み込みできません"),
                     shared::MsgDlgType::Warning, false);
}

void ForgetQuestionForm() {
  QPointer<TAskFrmDlg>& form = QuestionFormPointer();
  delete form.data();
  // Lets a later QuestionForm call create a fresh form; with no form, the delete above does
  // nothing.
  form = nullptr;
}

}  // namespace qvn::dialogs

using namespace qvn;
using namespace qvn::dialogs;

QVN_API int32_t ImgLoad(ImagingControl** control, const char* fileName) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    const std::string path = FullPathSjis(fileName ? fileName : "");
    if (!control || !*control || !fileName || !*fileName) {
      ReportLoadFailure(path);
      return 0;
    }
    ImagingControl& img = **control;
    shared::TAskFrmDlg& form = QuestionForm();
      const std::string ext = UpperExtension(path);
    bool ok = false;
    form.memory().setFileName(path);
    if (ext == ".CAM") {
      // The converter is tried only after the control itself has failed.
      ok = TryLoad(img, path, 0) || LoadCameraFile(img, form, path);
    } else if (ext == ".WMF") {
      ok = TryLoad(img, path, 8);
      if (ok) {
        try {
          const float w = static_cast<float>(img.bitmapWidth());
          const float h = static_cast<float>(img.bitmapHeight());
          // One side over 400 is enough, and both shrink by ten to keep the proportions: 1200 x
          // 300 becomes 120 x 30, while 400 x 400 stays. A failure to resize counts as a failed
          // load.
          if (w > 400.0f || h > 400.0f) img.size(w / 10.0f, h / 10.0f, 1);
        } catch (const ImagingException&) {
          ok = false;
        }
      }
    } else {
      ok = TryLoad(img, path, 0);
    }
    if (!ok) ReportLoadFailure(path);
    return ok ? 1 : 0;
  });
}
