#include "loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>

#include "helperlib.h"
#include "plugin.h"
#include "qvn/imaging.h"
#include "qvn/ui/msgbox.h"
#include "qvn/system/tempfiles.h"
#include "qvn/text/text.h"
#include "setupform.h"

#include "askfrm.h"

namespace snpfile {

namespace {

constexpr size_t kConvPathBytes = 256;  // the converter's path buffers

// The CP932 form of a native path; a path without one is never replaced by
// another ("?" for what does not convert would name a different file).
std::string Sjis(const std::string& native) {
  std::optional<std::string> sjis = qvn::SjisFromNativePath(native);
  if (!sjis) throw qvn::ImagingException(qvn::imaging_error::FileNotFound);
  return *sjis;
}

void ReportUnreadable(const std::string& native) {
  std::string text = qvn::SjisFromNativePath(native).value_or(qvn::Utf8ToSjisLossy(native));
  text += "\r\n";
  text += qvn::Sj("このﾃﾞｰﾀは読み込みできません");
  qvn::ShowMessageBox(App().ownerWindow(), text, qvn::Sj("エラー"), qvn::MB_OK | qvn::MB_ICONEXCLAMATION);
}

// Converts a camera file into a BMP file through the maker's library, when
// it is there. True when the converter ran.
bool ConvertCameraFile(const std::string& source, const std::string& destination) {
  const std::string src = Sjis(source);
  const std::string dst = Sjis(destination);
  if (src.size() >= kConvPathBytes || dst.size() >= kConvPathBytes) return false;
  HelperLibrary lib("QV10.DLL");
  using ConvQV10Fn = int32_t (*)(uint32_t, const char*, const char*, int32_t);
  auto conv = lib.bind<ConvQV10Fn>("ConvQV10");
  if (!conv) return false;
  conv(0, src.c_str(), dst.c_str(), 1);
  return true;
}

// Removes the temporary file on every path out.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

// Binds the control's load-information event to the raw-FAX question (made
// once, owned by the plug-in's application object) for the file `file`. Only
// a raw FAX file is answered, and the question is asked only when `mayAsk`
// (the host gave a window).
void BindLoadInfo(qvn::ImagingControl& control, const std::string& file, bool mayAsk) {
  static QPointer<qvn::shared::TAskFrmDlg> question;
  if (!question) {
    question = new qvn::shared::TAskFrmDlg(nullptr);
    App().adopt(question);
  }
  question->memory().setFileName(file);
  control.setOnLoadInfo([form = question, file, mayAsk](qvn::ImagingControl& c) {
    if (form) qvn::shared::AnswerLoadInfo(*form, c, file, mayAsk);
  });
}

// The upper-cased text after the last dot of the file name, whole.
std::string WholeExtension(const std::string& native) {
  const size_t slash = native.rfind('/');
  const size_t dot = native.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return qvn::AsciiUpper(std::string_view(native).substr(dot + 1));
}

}  // namespace

qvn::ImagingControl& Imaging() {
  TSetupFrm* form = SetupForm();
  if (!form) form = &PrepareForHost(App().ownerWindow());
  return form->imaging();
}

bool IsRegularFile(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int16_t QueryPicFileInfo(qvn::ImagingControl& control, const std::string& native, bool mayAsk) {
  if (!IsRegularFile(native)) return qvn::imaging_error::FileNotFound;
  try {
    BindLoadInfo(control, Sjis(native), mayAsk);
    const bool errors = control.enableMethodErrors();
    control.setEnableMethodErrors(false);
    const int16_t r = control.getFileInfo(Sjis(native), 0);
    control.setEnableMethodErrors(errors);
    return r;
  } catch (const qvn::ImagingException& e) {
    return e.code();
  }
}

std::string MakeTempFileName() {
  std::optional<qvn::PrivateTempDir::File> f = qvn::ProcessTempDir().CreateNumberedFile("tmp", "bmp");
  if (!f) return {};
  close(f->fd);
  return f->path;
}

int LoadPicFile(qvn::ImagingControl& control, const std::string& native, bool mayAsk) {
  const std::string ext = WholeExtension(native);
  control.setEnableMethodErrors(true);
  try {
    if (!IsRegularFile(native)) throw qvn::ImagingException(qvn::imaging_error::FileNotFound);
    const std::string file = Sjis(native);
    BindLoadInfo(control, file, mayAsk);
    if (ext == "CAM") {
      try {
        control.load(file, 0, 0, -1);
      } catch (const qvn::ImagingException&) {
        TempFile temp{MakeTempFileName()};
        if (temp.path.empty() || !ConvertCameraFile(native, temp.path)) {
          throw qvn::ImagingException(qvn::imaging_error::FileNotFound);
        }
        control.load(Sjis(temp.path), 0, 0, -1);
        control.size(320, 240, 1);
      }
    } else if (ext == "WMF") {
      control.load(file, 8, 0, -1);
      const float w = static_cast<float>(control.bitmapWidth());
      const float h = static_cast<float>(control.bitmapHeight());
      if (w > 400.0f || h > 400.0f) control.size(w / 10.0f, h / 10.0f, 1);
    } else {
      control.load(file, 0, 0, -1);
    }
    return 0;
  } catch (const qvn::ImagingException&) {
    ReportUnreadable(native);
    return 1;
  }
}

}  // namespace snpfile
