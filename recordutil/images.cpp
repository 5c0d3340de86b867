// The picture exports for host programs: a picture file or picture data
// into a DIB, a DIB into JPEG data, a DIB to another depth, a DIB painted
// into a rectangle, and a memo's picture block into a DIB. Each call makes
// its own hidden imaging control and ends it before it returns.
#include <QFileDialog>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "camerafile.h"
#include "hostlink.h"
#include "images.h"
#include "qvn/boundary.h"
#include "qvn/export.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/memory_status.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "recorddb.h"

using namespace qvn;
using namespace qvn::recordutil;

namespace {

constexpr size_t kMaxPath = 260;
// Requested picture sizes are held to what the platform makes a DIB for.
constexpr int32_t kMaxSide = 16384;

constexpr const char* kNoControl = "ｲﾒｰｼﾞﾝｸﾞｺﾝﾄﾛｰﾙの初期化に失敗しました。";
constexpr const char* kNoControlConvert = "ｲﾒｰｼﾞﾝｸﾞｺﾝﾄﾛｰﾙの初期化に失敗しました。(内部ｺｰﾄﾞ=CNV001)";
constexpr const char* kNoControlRender = "ｲﾒｰｼﾞﾝｸﾞｺﾝﾄﾛｰﾙの初期化に失敗しました。(内部ｺｰﾄﾞ=RND001)";
constexpr const char* kFileNotLoaded = "画像ﾌｧｲﾙの読み込みに失敗しました。";
constexpr const char* kDataNotConverted = "画像ﾃﾞｰﾀの変換に失敗しました。";

void Say(uint32_t owner, const char* textUtf8, uint32_t icon) {
  ShowMessageBox(owner, Sj(textUtf8), Sj("エラー"), MB_OK | icon);
}

bool ValidBits(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The call's hidden control, with errors as results; nullptr (after the
// message) when it cannot be made.
std::unique_ptr<ImagingControl> NewControl(uint32_t owner, const char* failureText) {
  try {
    auto control = std::make_unique<ImagingControl>();
    control->setEnableMethodErrors(false);
    return control;
  } catch (...) {
    Say(owner, failureText, 0);
    return nullptr;
  }
}

// A resize holds the source, the result, the result's DIB and the copy
// handed out at once.
constexpr uint64_t kResizeCopies = 4;

// True when a resize to this size fits in what the platform gives: every
// copy a global block, and all of them in the memory available.
bool ResizeFits(const PictureSize& s, int32_t bits) {
  if (s.width <= 0 || s.height <= 0) return false;
  const uint64_t stride = (uint64_t(s.width) * uint64_t(bits < 8 ? 8 : bits) + 31) / 32 * 4;
  const uint64_t need = kResizeCopies * stride * uint64_t(s.height);
  const uint64_t available = AvailableMemoryBytes();
  return need <= kGlobalMaxBytes && (available == 0 || need <= available);
}

// The fit rule applied to the control's picture (resampling). The rule
// enlarges as well as reduces: a size the memory cannot hold is refused
// before anything is resized.
bool FitPicture(ImagingControl& control, int32_t maxW, int32_t maxH) {
  const PictureSize s = FitInto(control.bitmapWidth(), control.bitmapHeight(), std::min(maxW, kMaxSide),
                                std::min(maxH, kMaxSide));
  if (!ResizeFits(s, std::max<int32_t>(control.bitmapBits(), 24))) return false;
  return control.size(static_cast<float>(s.width), static_cast<float>(s.height), 1) == 0;
}

// A new block with a copy of the control's DIB, so that the caller never
// frees a block the control made; 0 when the control is empty.
uint32_t CopyOfDib(ImagingControl& control) {
  const uint32_t own = control.getDib();
  if (!own) return 0;
  uint32_t copy = 0;
  {
    GlobalLockGuard lock(own);
    if (lock) copy = GlobalFromBytes(lock.data(), lock.size());
  }
  GlobalFree(own);
  return copy;
}

// The open dialog: a picture file chosen by the user (CP932), or nothing.
std::optional<std::string> AskForPicture(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("CFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  for (const FilterPair& f : PictureFileFilter())
    filters << QString::fromStdString(SjisToUtf8(f.label)) + QStringLiteral(" (") +
                   QString::fromStdString(f.pattern).replace(';', ' ') + ')';
  dialog.setNameFilters(filters);
  std::string folder(qvnfile::kPictureFolderSize, '\0');
  if (auto get = DbProc<qvnfile::GetPictureFolderFn>(qvnfile::kGetPictureFolder); get && get(folder.data())) {
    const std::string folderSjis = FieldText(folder.data(), folder.size());
    if (!folderSjis.empty() && IsDirectory(NativePathFromSjis(folderSjis)))
      dialog.setDirectory(QString::fromStdString(NativePathFromSjis(folderSjis)));
  }
  if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // A name without an exact CP932 form cannot be handed back.
  std::optional<std::string> path = SjisFromNativePath(dialog.selectedFiles().front().toStdString());
  return path ? path : std::optional<std::string>(std::string());
}

// A camera file converted in memory by the shared conversion and loaded
// from there: no temporary file is ever written. A type-3 picture is brought
// to the camera's 320 x 240.
bool LoadCameraFile(ImagingControl& control, const std::string& pathSjis) {
  const camerafile::Conversion c = camerafile::ConvertCameraFileAt(NativePathFromSjis(pathSjis));
  if (c.result == camerafile::kNothing) return false;
  const uint32_t block = GlobalFromBytes(c.bytes.data(), c.bytes.size());
  if (!block) return false;
  const int16_t rc = control.loadMemory(block, 0, 0, static_cast<int32_t>(c.bytes.size()));
  GlobalFree(block);
  if (rc != 0) return false;
  return c.result != camerafile::kJfif || control.size(320.f, 240.f, 1) == 0;
}

// Every failure, a thrown one too, ends in the load message, except a
// cancelled dialog and a control that cannot be made (which has its own).
uint32_t File2Bmp(QWidget* owner, char* path, int32_t ask) {
  const uint32_t ownerHwnd = WindowHandleOf(owner);
  uint32_t result = 0;
  try {
    if (ask == 1) {
      std::optional<std::string> chosen = AskForPicture(owner);
      if (!chosen) return 0;
      // The caller's buffer holds MAX_PATH bytes: a longer name is refused.
      if (chosen->empty() || chosen->size() >= kMaxPath) {
        Say(ownerHwnd, kFileNotLoaded, MB_ICONERROR);
        return 0;
      }
      std::memcpy(path, chosen->c_str(), chosen->size() + 1);
      owner->repaint();
    }
    const size_t length = strnlen(path, kMaxPath);
    if (length > 0 && length < kMaxPath) {
      const std::string pathSjis(path, length);
      WaitCursor wait;
      std::unique_ptr<ImagingControl> control = NewControl(ownerHwnd, kNoControl);
      if (!control) return 0;
      const bool loaded = UpperExtensionOf(pathSjis) == ".CAM" ? LoadCameraFile(*control, pathSjis)
                                                              : control->load(pathSjis, 0, 0, -1) == 0;
      if (loaded) result = CopyOfDib(*control);
    }
  } catch (...) {
    result = 0;  // set only by the last step, which cannot throw after it
  }
  if (!result) Say(ownerHwnd, kFileNotLoaded, MB_ICONERROR);
  return result;
}

uint32_t Mem2Bmp(QWidget* owner, const void* data, uint32_t size, int32_t maxW, int32_t maxH) {
  const uint32_t ownerHwnd = WindowHandleOf(owner);
  WaitCursor wait;
  const uint32_t copy = GlobalFromBytes(data, size);
  if (!copy) return 0;
  std::unique_ptr<ImagingControl> control = NewControl(ownerHwnd, kNoControl);
  uint32_t result = 0;
  if (control && control->loadMemory(copy, 0, 0, static_cast<int32_t>(size)) == 0 &&
      (maxW == 0 || maxH == 0 || FitPicture(*control, maxW, maxH)))
    result = CopyOfDib(*control);
  GlobalFree(copy);
  if (!control) return 0;
  if (!result) Say(ownerHwnd, kDataNotConverted, MB_ICONERROR);
  return result;
}

uint32_t Dib2Jpg(QWidget* owner, uint32_t hdib, uint32_t* sizeOut, int32_t maxW, int32_t maxH) {
  const uint32_t ownerHwnd = WindowHandleOf(owner);
  WaitCursor wait;
  std::unique_ptr<ImagingControl> control = NewControl(ownerHwnd, kNoControl);
  if (!control) return 0;
  uint32_t result = 0;
  if (control->setDib(hdib) == 0 && (maxW == 0 || maxH == 0 || FitPicture(*control, maxW, maxH))) {
    uint32_t jpeg = 0;
    int32_t bytes = 0;
    if (control->saveMemory(&jpeg, imaging_format::Jpeg, 24, 30, &bytes) == 0 && jpeg && bytes > 0) {
      GlobalLockGuard lock(jpeg);
      if (lock && static_cast<uint32_t>(bytes) <= lock.size()) {
        result = GlobalFromBytes(lock.data(), static_cast<size_t>(bytes));
        if (result) *sizeOut = static_cast<uint32_t>(bytes);
      }
    }
    if (jpeg) GlobalFree(jpeg);
  }
  if (!result) Say(ownerHwnd, kDataNotConverted, MB_ICONERROR);
  return result;
}

uint32_t BitmapConvert(int32_t bits, uint32_t hdib) {
  if (!ValidBits(bits) || !hdib) return 0;
  if (bits == 24) {
    const std::optional<DibLayout> layout = ParseDibHandle(hdib);
    if (layout && layout->bitCount == 16) return ConvertDib16To24(hdib);
  }
  std::unique_ptr<ImagingControl> control = NewControl(0, kNoControlConvert);
  if (!control || control->setDib(hdib) != 0) return 0;
  const auto b = static_cast<int16_t>(bits);
  const int16_t rc = bits > 8 ? control->colorRes(b, imaging_palette::Direct, imaging_dither::None, 0)
                              : control->colorRes(b, imaging_palette::Fixed, imaging_dither::ErrorDiffusion, 0);
  return rc == 0 ? CopyOfDib(*control) : 0;
}

void RenderDib(uint32_t hdc, uint32_t hdib, const DcRect& rect) {
  if (!hdib || rect.empty()) return;
  const std::optional<DibLayout> layout = ParseDibHandle(hdib);
  std::unique_ptr<ImagingControl> control = NewControl(0, kNoControlRender);
  if (!control || !layout || control->setDib(hdib) != 0) return;
  if (GetDeviceCaps(hdc, BITSPIXEL) > 8)
    control->colorRes(24, imaging_palette::Direct, imaging_dither::None, 0);
  else
    control->colorRes(8, imaging_palette::Fixed, imaging_dither::ErrorDiffusion, 0);
  const DcRect t = RenderTarget(rect, layout->width, layout->height);
  control->paint(hdc, static_cast<float>(t.left), static_cast<float>(t.top), static_cast<float>(t.right - t.left),
                 static_cast<float>(t.bottom - t.top));
}

// The block's DIB drawn into a memory bitmap and taken from there by the
// control's capture, as a host's screen would give it.
bool CaptureMemoPicture(ImagingControl& control, const MemoPicture& picture, int32_t width, int32_t height) {
  const uint32_t bitmap = CreateBitmapFromDib(picture.dib.data(), picture.dib.size());
  if (!bitmap) return false;
  const uint32_t screen = CreateCompatibleDC(0);
  const uint32_t memory = screen ? CreateCompatibleDC(screen) : 0;
  bool ok = false;
  if (memory) {
    const uint32_t old = SelectObject(memory, bitmap);
    ok = control.capture(memory, 0, 0, static_cast<float>(width), static_cast<float>(height)) == 0;
    SelectObject(memory, old);
  }
  if (memory) DeleteDC(memory);
  if (screen) DeleteDC(screen);
  DeleteObject(bitmap);
  return ok;
}

uint32_t Memo2Bitmap(int32_t width, int32_t height, int32_t bits, const uint8_t* block, int32_t fit, int32_t gray) {
  if (width <= 0 || height <= 0 || !ValidBits(bits) || !block) return 0;
  uint32_t mark;
  uint16_t one;
  std::memcpy(&mark, block, 4);
  std::memcpy(&one, block + kMemoBlockMark, 2);
  if (mark == 0 || one != 1) return 0;
  width = std::min(width, kMaxSide);
  height = std::min(height, kMaxSide);
  std::unique_ptr<ImagingControl> control = NewControl(0, kNoControl);
  if (!control) return 0;
  const std::optional<MemoPicture> picture = ReadMemoBlock(block);
  if (!picture || picture->width <= 0 || picture->height <= 0) return 0;
  const int32_t w = fit == 0 ? std::min(width, picture->width) : picture->width;
  const int32_t h = fit == 0 ? std::min(height, picture->height) : picture->height;
  if (!CaptureMemoPicture(*control, *picture, w, h)) return 0;
  if (fit == 1 && !FitPicture(*control, width, height)) return 0;
  if (gray != 0 && control->grayscale(8) != 0) return 0;
  if (control->colorRes(static_cast<int16_t>(bits), imaging_palette::Optimal, imaging_dither::ErrorDiffusion, 0) != 0)
    return 0;
  return CopyOfDib(*control);
}

}  // namespace

QVN_API uint32_t U_File2Bmp(char* path, int32_t ask) {
  return AtBoundary<uint32_t>(0, [&]() -> uint32_t {
    QWidget* owner = HostWidget();
    if (!owner || !path) return 0;
    return File2Bmp(owner, path, ask);
  });
}

QVN_API uint32_t U_mem2Bmp(const void* data, uint32_t* size, int32_t maxW, int32_t maxH) {
  return AtBoundary<uint32_t>(0, [&]() -> uint32_t {
    QWidget* owner = HostWidget();
    if (!owner || !data || !size) return 0;
    return Mem2Bmp(owner, data, *size, maxW, maxH);
  });
}

QVN_API uint32_t U_DIB2JPG(uint32_t hdib, uint32_t* size, int32_t maxW, int32_t maxH) {
  return AtBoundary<uint32_t>(0, [&]() -> uint32_t {
    QWidget* owner = HostWidget();
    if (!owner || !size) return 0;
    return Dib2Jpg(owner, hdib, size, maxW, maxH);
  });
}

QVN_API uint32_t U_BitmapConvert(int32_t bits, uint32_t hdib) {
  return AtBoundary<uint32_t>(0, [&] { return BitmapConvert(bits, hdib); });
}

QVN_API void U_RenderDIB(uint32_t hdc, uint32_t hdib, DcRect rect, int32_t) {
  AtBoundary([&] { RenderDib(hdc, hdib, rect); });
}

QVN_API uint32_t U_Memo2Bitmap(int32_t width, int32_t height, int32_t bits, const uint8_t* block, int32_t fit,
                               int32_t gray) {
  return AtBoundary<uint32_t>(0, [&] { return Memo2Bitmap(width, height, bits, block, fit, gray); });
}
