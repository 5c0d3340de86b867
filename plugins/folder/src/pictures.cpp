// Where an entry reports an error to the user (the thumbnail entries' "Load"
// and "GetFileInfo" boxes, the listing that ends on an error) it catches it
// here; everything else thrown ends at the export's boundary.
#include "pictures.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "formats.h"
#include "loader.h"
#include "plugin.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"
#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"
#include "thumbfit.h"

namespace snpfile {

using namespace qvn::cam;

namespace {

constexpr float kMaxThumbSource = 4096.0f;
constexpr uint32_t kCameraProbeBytes = 921600;

void ShowError(const char* what) {
  qvn::ShowMessageBox(App().ownerWindow(), what, "Error", qvn::MB_OK | qvn::MB_SETFOREGROUND);
}

// The checks before a picture is loaded: a metafile needs a usable placeable
// header, a camera file (unless examined like others) nothing, any other
// file readable file information. With `limit`, a picture whose information
// gives a side above 4096 fails too.
bool PassesChecks(qvn::ImagingControl& control, const std::string& native, const std::string& ext,
                  bool mayAsk, bool examineCamera, bool limit) {
  if (!IsRegularFile(native)) return false;
  if (ext == "WMF") return CheckWmfHeader(native) == kWmfOk;
  if (ext == "CAM" && !examineCamera) return true;
  if (QueryPicFileInfo(control, native, mayAsk) != 0) return false;
  if (limit && ext != "CAM" &&
      (control.infoWidth() > kMaxThumbSource || control.infoHeight() > kMaxThumbSource)) {
    return false;
  }
  return true;
}

// Loads, fits and reduces a thumbnail into the control. 0 done, 1 the
// loader failed (it has reported). Raises the control's errors.
int LoadThumbnail(qvn::ImagingControl& control, const CamBlock& block, const std::string& native,
                  const std::string& ext, bool mayAsk) {
  const int32_t side = SaneThumbSize(block.ThumbNailSize);
  const int32_t bits = SaneThumbBits(block.ThumbNailBits);
  // The checks have just read the file information of every file but camera
  // files and metafiles; a decode told the side it needs may come out smaller
  // than that, and the thumbnail's proportion must not follow its rounding.
  const bool infoRead = ext != "CAM" && ext != "WMF";
  const int32_t infoW = static_cast<int32_t>(control.infoWidth());
  const int32_t infoH = static_cast<int32_t>(control.infoHeight());
  control.setLoadMaxSide(side);
  const int r = LoadPicFile(control, native, mayAsk);
  control.setLoadMaxSide(0);
  if (r != 0) return 1;
  int32_t w = control.bitmapWidth();
  int32_t h = control.bitmapHeight();
  if (infoRead && infoW >= w && infoH >= h) {
    w = infoW;
    h = infoH;
  }
  FitInto(control, side, w, h);
  ReduceThumbnailColours(control, bits);
  return 0;
}

// The packed DIB size of a DIB handle (0 when it is not a valid DIB).
uint32_t DibBytes(uint32_t dib) {
  std::optional<qvn::DibLayout> layout = qvn::ParseDibHandle(dib);
  return layout ? layout->totalBytes : 0;
}

// Copies a DIB handle's packed DIB into a caller's buffer of `room` bytes.
void CopyDib(uint32_t dib, void* buffer, uint32_t bytes) {
  qvn::GlobalLockGuard lock(dib);
  if (lock) std::memcpy(buffer, lock.data(), bytes);
}

}  // namespace

std::optional<std::string> CheckedFormatText(const std::string& native, const std::string& ext, bool mayAsk,
                                             bool& abort) {
  try {
    qvn::ImagingControl& control = Imaging();
    if (ext == "WMF" && CheckWmfHeader(native) != kWmfOk) return std::nullopt;
    if (QueryPicFileInfo(control, native, mayAsk) != 0) return std::nullopt;
    return std::string(GetFormatName(control.infoFormat()));
  } catch (const std::exception&) {
    abort = true;
    return std::nullopt;
  }
}

uint32_t ThumbnailDib(const CamBlock& block, const std::string& native, const std::string& ext, bool mayAsk) {
  qvn::ImagingControl& control = Imaging();
  ReleaseAtEnd release(control);
  try {
    if (!PassesChecks(control, native, ext, mayAsk, false, true)) return 0;
    if (LoadThumbnail(control, block, native, ext, mayAsk) != 0) return 0;
    return control.getDib();
  } catch (const std::exception&) {
    ShowError("Load");
    return 0;
  }
}

int32_t ThumbnailBytes(const CamBlock& block, const std::string& native, const std::string& ext, bool mayAsk,
                       uint32_t* size, void* buffer) {
  qvn::ImagingControl& control = Imaging();
  try {
    if (!PassesChecks(control, native, ext, mayAsk, true, true)) return CAM_ERR_READ;
  } catch (const std::exception&) {
    ShowError("GetFileInfo");
    return CAM_ERR_FAIL;
  }
  if (!buffer) {
    const int32_t s = SaneThumbSize(block.ThumbNailSize);
    *size = static_cast<uint32_t>(s * s * 3 + 2048);
    return CAM_OK;
  }
  try {
    if (LoadThumbnail(control, block, native, ext, mayAsk) != 0) return CAM_ERR_READ;
    const uint32_t dib = control.getDib();
    const uint32_t bytes = DibBytes(dib);
    int32_t result = CAM_ERR_READ;
    if (bytes != 0) {
      // A DIB that does not fit the declared size is not cut: nothing is
      // written and the size tells the host what it would need.
      if (bytes <= *size) {
        CopyDib(dib, buffer, bytes);
        result = CAM_OK;
      }
      *size = bytes;
    }
    GlobalFree(dib);
    return result;
  } catch (const std::exception&) {
    ShowError("Load");
    return CAM_ERR_FAIL;
  }
}

uint32_t PictureDib(const std::string& native, const std::string& ext, bool mayAsk, PicInfo* rec) {
  qvn::ImagingControl& control = Imaging();
  ReleaseAtEnd release(control);
  if (!PassesChecks(control, native, ext, mayAsk, false, false)) return 0;
  // A metafile's information is not read (its header was checked, and it
  // loads at 8 bits within 4095 pixels a side), so it needs no probe.
  const bool metafile = ext == "WMF";
  if (!metafile) {
    const int64_t probe = ext == "CAM" ? kCameraProbeBytes : control.infoSizeMem();
    if (probe <= 0 || probe > qvn::kGlobalMaxBytes) return 0;
    const uint32_t test = GlobalAlloc(GHND, static_cast<uint32_t>(probe));
    if (!test) return 0;
    GlobalFree(test);
  }
  const int16_t format = metafile ? kFormatWindowsMetafile : ext == "CAM" ? 0 : control.infoFormat();
  if (LoadPicFile(control, native, mayAsk) != 0) return 0;
  if (format == kFormatWindowsMetafile) FitInto(control, 256);
  if (rec) qvn::CopyToField(rec->format, sizeof rec->format, GetFormatName(format));
  return control.getDib();
}

int32_t PictureBytes(const std::string& native, bool mayAsk, uint32_t* length, void* buffer, PicDataInfo* info) {
  qvn::ImagingControl& control = Imaging();
  if (LoadPicFile(control, native, mayAsk) != 0) return CAM_ERR_PARAM;
  const uint32_t dib = control.getDib();
  const uint32_t bytes = DibBytes(dib);
  if (!dib || bytes == 0) {
    if (dib) GlobalFree(dib);
    return CAM_ERR_PARAM;
  }
  int32_t result = CAM_OK;
  if (buffer) {
    // A DIB larger than the buffer is not cut: nothing is written.
    if (bytes <= *length) {
      CopyDib(dib, buffer, bytes);
    } else {
      result = CAM_ERR_FAIL;
    }
  }
  if (bytes > *length) *length = bytes;
  if (info && result == CAM_OK) info->dataKind = 1;
  GlobalFree(dib);
  return result;
}

int32_t PictureSize(const std::string& native, bool mayAsk, uint32_t* size) {
  qvn::ImagingControl& control = Imaging();
  const int16_t r = QueryPicFileInfo(control, native, mayAsk);
  if (r != 0) return r;
  *size = static_cast<uint32_t>(control.infoSizeMem());
  return CAM_OK;
}

int32_t StorePicture(const std::string& native, uint32_t dib) {
  qvn::ImagingControl& control = Imaging();
  const bool errors = control.enableMethodErrors();
  control.setEnableMethodErrors(false);
  int16_t r = control.setDib(dib);
  if (r == 0) r = control.save(qvn::Utf8ToSjisLossy(native), kFormatWindowsBmp, 16, 2, false);
  control.setEnableMethodErrors(errors);
  return r;
}

}  // namespace snpfile
