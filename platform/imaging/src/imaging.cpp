/*
 * Loads, edits, converts and saves the one picture a control holds, and exchanges it with DIB
 * handles, device contexts, the clipboard and the screen. Two derived copies hang on that picture:
 * the DIB behind bitmap() and the image behind getBitmapDc(). Operations that need current pixels
 * first call fold(), which takes drawing in the image back. They build a new picture aside, put it
 * in place on success, and call pictureChanged() to renew the copies and the display rectangles.
 * Errors leave through fail(), which throws or returns the code.
 */
#include "qvn/imaging.h"
#include "qvn/system/mapped_file.h"
#include "qvn/system/regular_file.h"
#include "qvn/settings/registry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec.h"
#include "control_impl.h"
#include "effects.h"
#include "ops.h"
#include "picture.h"
#include "screen.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"
#include "qvn/gdi/dc.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace qvn {

namespace E = imaging_error;
namespace F = imaging_format;
using img::Picture;

ImagingException::ImagingException(int16_t code)
    : code_(code), what_("imaging error " + std::to_string(code)) {}

namespace {

// Writes the picture into a new global memory block and returns its handle, or 0 when the picture
// is too large or the memory cannot be had. The caller owns the block; nothing is recorded here.
uint32_t NewDibHandle(const Picture& p) {
  const size_t n = p.dibBytes();
  if (n > kGlobalMaxBytes) return 0;
  const uint32_t h = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint32_t>(n));
  if (!h) return 0;
  {
    GlobalLockGuard lock(h);
    if (!lock) {
      // No handle is returned on this path, so the block must be freed here or it would leak.
      GlobalFree(h);
      return 0;
    }
    img::WriteDib(p, lock.data());
  }
  return h;
}

// Opens a regular file named in CP932 text for reading; -1 when there is
// none (a folder, a device or a fifo counts as none, and is never waited on).
int OpenRegularFile(std::string_view sjisPath, struct stat* st) {
  const std::string path = SjisToUtf8(sjisPath);
  if (path.empty()) return -1;
  return qvn::OpenRegularFile(path, st);
}

// Reads a whole file named in CP932 text.
int16_t ReadWholeFile(std::string_view sjisPath, std::vector<uint8_t>* out) {
  struct stat st{};
  const int fd = OpenRegularFile(sjisPath, &st);
  if (fd < 0) return E::FileNotFound;
  // Checked before the buffer is sized, so a huge file is refused without allocating for it.
  if (static_cast<uint64_t>(st.st_size) > kGlobalMaxBytes) {
    ::close(fd);
    return E::TooLarge;
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // read() may deliver less than asked for, so the loop goes on until the buffer is full. A call
  // interrupted by a signal is repeated, and end of file stops it.
  while (got < out->size()) {
    const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file that shrank after its size was taken gives fewer bytes. The cut keeps the zero bytes
  // from resize() from passing as content.
  out->resize(got);
  return E::Ok;
}

// A file named in CP932 text, mapped read-only: file information touches
// only the header pages, so a huge file costs no more than a small one.
class SjisMappedFile {
 public:
  int16_t open(std::string_view sjisPath) {
    const std::string path = SjisToUtf8(sjisPath);
    if (path.empty() || !map_.open(path)) return errno == ENOMEM ? E::FileRead : E::FileNotFound;
    return E::Ok;
  }
  // Points into the mapping, so the object must outlive every use of the pointer.
  const uint8_t* data() const { return map_.data(); }
  size_t size() const { return map_.size(); }

 private:
  qvn::MappedFile map_;
};

// The first bytes of a file named in CP932 text, by one bounded read, and the
// file's size: the file information of most pictures is in their headers,
// and a listing reads it for every file of a folder.
class FileHead {
 public:
  // May be called again with a larger limit; the new bytes then replace the old ones. A file of
  // 10000 bytes opened with a limit of 4096 gives 4096 bytes, and whole() is false.
  int16_t open(std::string_view sjisPath, size_t limit) {
    struct stat st{};
    const int fd = OpenRegularFile(sjisPath, &st);
    if (fd < 0) return E::FileNotFound;
    fileSize_ = static_cast<uint64_t>(st.st_size);
    bytes_.resize(static_cast<size_t>(std::min<uint64_t>(fileSize_, limit)));
    size_t got = 0;
    while (got < bytes_.size()) {
      const ssize_t n = ::pread(fd, bytes_.data() + got, bytes_.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes_.resize(got);
    return E::Ok;
  }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  // Compares with the size the file had when opened. A read that stopped short also gives false,
  // so getFileInfo() goes on to map the file.
  bool whole() const { return bytes_.size() >= fileSize_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t fileSize_ = 0;
};

// Formats whose information comes from headers only (the reader parses up to
// the frame header and no further), so that a head that holds the headers
// gives the same answer as the whole file.
bool InfoFromHeadersOnly(int16_t format) { return format == F::Jpeg || format == F::Bmp; }

// Through the suite's one atomic writer: a failed save leaves the old file as
// it was, a replaced file keeps its mode, a new one follows the umask.
int16_t WriteFileAtomic(std::string_view sjisPath, const std::vector<uint8_t>& bytes) {
  const std::string path = SjisToUtf8(sjisPath);
  if (path.empty()) return E::FileWrite;
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return WriteFileAtomically(path, data) ? E::Ok : E::FileWrite;
}

// Gives a null image when the memory cannot be had, so callers test isNull() before use.
QImage ToQImage(const Picture& p) {
  QImage out(p.width, p.height, QImage::Format_RGB32);
  if (out.isNull()) return out;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* r = p.row(y);
    uint32_t* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
    // The pixel format is 0xffRRGGBB, so the top byte is set to 0xFF here.
    for (int32_t x = 0; x < p.width; ++x) o[x] = 0xFF000000u | img::RawToRgb(p, img::GetRaw(p, r, x));
  }
  return out;
}

bool ValidBits(int16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The depth change of a forced load or save: one bit takes black and white,
// 4 and 8 bits the optimal palette, no dithering.
int16_t ConvertBits(const Picture& in, int16_t bits, Picture* out) {
  if (!ValidBits(bits)) return E::BitsNotSupported;
  // For example 1 takes the fixed palette, 4 and 8 the optimal one, and 24 direct colour. A depth
  // such as 2 has already been refused above.
  const int16_t kind = bits == 1 ? imaging_palette::Fixed
                                 : (bits <= 8 ? imaging_palette::Optimal : imaging_palette::Direct);
  return img::ColorReduce(in, bits, kind, imaging_dither::None, 0, out);
}

// The value must have passed Finite(), or the result may not fit int32_t.
int32_t Round(float v) { return static_cast<int32_t>(std::lround(v)); }

bool Finite(float v) { return std::isfinite(v) && std::fabs(v) < 1e9f; }

}  // namespace

// Brings what was drawn through the bitmap's context back into the picture, at the picture's own
// depth. Without an attached context or a picture there is nothing to take back, and the call
// succeeds. On failure the picture stays as it was.
int16_t ImagingControl::Impl::fold() {
  if (!dcHandle || !dcImage || dcDetached || pic.empty()) return E::Ok;
  // The painter must end before its image is read, so that all drawing has reached the pixels.
  if (DeviceContext* dc = DcFromHandle(dcHandle)) dc->endPainting();
  Picture wide;
  if (int16_t rc = FromQImage(*dcImage, &wide)) return rc;
  Picture p;
  int16_t rc;
  // A palette picture keeps its palette and the drawn colours are mapped to it. Deeper pictures
  // are only brought back to their depth.
  if (pic.bits <= 8) rc = img::MapToPalette(wide, pic.bits, pic.palette, &p);
  else rc = img::ColorReduce(wide, static_cast<int16_t>(pic.bits), imaging_palette::Direct, 0, 0, &p);
  if (rc) return rc;
  // The resolution is carried over from the old picture, because the drawing does not change it.
  p.xPelsPerMeter = pic.xPelsPerMeter;
  p.yPelsPerMeter = pic.yPelsPerMeter;
  pic = std::move(p);
  // The DIB behind bitmap() holds the older pixels and must be made again. While a context is
  // attached each successful fold does this, so a handle from an earlier bitmap() call is then no
  // longer valid.
  freeHandle();
  return E::Ok;
}

// The opposite of fold(): writes a changed picture into the image that the context draws on.
void ImagingControl::Impl::push() {
  if (!dcHandle || !dcImage) return;
  // The context is bound to an image of fixed size, so a picture of another size cannot go into it
  // and the context is detached. getBitmapDc() then makes a new one. A later picture that has the
  // image's size again attaches it again.
  dcDetached = pic.empty() || pic.width != dcImage->width() || pic.height != dcImage->height();
  if (dcDetached) return;  // the context keeps drawing into a copy nobody takes back
  // The painter must end before the image under it is replaced.
  if (DeviceContext* dc = DcFromHandle(dcHandle)) dc->endPainting();
  // The new pixels are assigned into the existing QImage object, because the context holds that
  // object's address.
  QImage fresh = ToQImage(pic);
  if (fresh.isNull()) {
    dcDetached = true;
    return;
  }
  *dcImage = std::move(fresh);
}

ImagingControl::ImagingControl() : d_(std::make_unique<Impl>()) {}

ImagingControl::~ImagingControl() {
  // The context draws into dcImage, so it goes first, while the Impl still holds the image.
  if (d_->dcHandle) DeleteDcHandle(d_->dcHandle);
  // Also removes the region's address from the handle map before the region itself is destroyed.
  d_->freeHandle();
  d_->freeFloaterHandle();
}

// Depending on methodErrors_ this throws or returns. Methods that return a handle therefore still
// need their own return 0 after calling it.
int16_t ImagingControl::fail(int16_t code) {
  if (methodErrors_) throw ImagingException(code);
  return code;
}

// To be called after the picture is replaced or altered. It drops the outdated DIB, writes the new
// pixels into the context's image or detaches the context, and then resets the display rectangles
// if the size changed. The region is not touched.
void ImagingControl::pictureChanged() {
  d_->freeHandle();
  d_->push();
  d_->followPictureSize(paintZoomFactor_);
}

bool ImagingControl::hasBitmap() const { return !d_->pic.empty(); }
int32_t ImagingControl::bitmapWidth() const { return d_->pic.empty() ? 0 : d_->pic.width; }
int32_t ImagingControl::bitmapHeight() const { return d_->pic.empty() ? 0 : d_->pic.height; }
int16_t ImagingControl::bitmapBits() const { return d_->pic.empty() ? 0 : static_cast<int16_t>(d_->pic.bits); }

uint32_t ImagingControl::bitmap() {
  // An empty picture and a failed fold() both give 0 without raising an error. The fold comes
  // before the test for an existing handle because it may free that handle.
  if (d_->pic.empty() || d_->fold()) return 0;
  if (!d_->ownHandle) {
    d_->ownHandle = NewDibHandle(d_->pic);
    // Registering the region lets combine() on another control find it by this handle. The control
    // keeps the handle and frees it when the picture changes, so callers must not free it.
    if (d_->ownHandle) RegisterBitmapHandle(d_->ownHandle, &d_->region);
  }
  return d_->ownHandle;
}

int16_t ImagingControl::setBitmap(uint32_t hdib) {
  if (hdib == 0) {
    d_->pic = Picture{};
    pictureChanged();
    return E::Ok;
  }
  // The own handle already stands for this picture. Going on would free it in pictureChanged()
  // while setDib() still holds it locked.
  if (hdib == d_->ownHandle) return E::Ok;
  return setDib(hdib);
}

// The handle stays the caller's; the control neither keeps nor frees it. A DIB that cannot be read
// leaves the old picture in place.
int16_t ImagingControl::setDib(uint32_t hdib) {
  GlobalLockGuard lock(hdib);
  if (!lock) return fail(E::InvalidArgument);
  Picture p;
  if (int16_t rc = img::PictureFromDib(lock.data(), lock.size(), &p)) return fail(rc);
  d_->pic = std::move(p);
  pictureChanged();
  return E::Ok;
}

uint32_t ImagingControl::getDib() {
  if (d_->pic.empty()) return 0;  // an empty control gives no DIB, never an error
  if (int16_t rc = d_->fold()) {
    fail(rc);
    return 0;
  }
  // Unlike bitmap(), each call makes a new handle that the control does not record, so the caller
  // has to free it.
  const uint32_t h = NewDibHandle(d_->pic);
  if (!h) fail(E::NoMemory);
  return h;
}

namespace {

// The largest picture a load takes: 2^27 pixels, 1 GiB at the picture
// library's 8 bytes a pixel. The own decoders would go on to 16384 x 16384,
// and a header of a few bytes can claim that: a run-length bitmap of 1 KB
// then costs the browser gigabytes (decoded, widened to 24 bits, copied into
// a DIB and into a screen image). Every load, thumbnails included, passes
// here.
constexpr uint64_t kMaxLoadPixels = uint64_t{1} << 27;

bool AboveLoadBound(int64_t width, int64_t height) {
  // The product is taken in 64 bits. 16384 x 8192 is exactly 2^27 and passes, while 16384 x 8193
  // is refused. Zero or negative sides count as not above the bound.
  return width > 0 && height > 0 && uint64_t(width) * uint64_t(height) > kMaxLoadPixels;
}

// Refuses from its header a picture larger than a load takes, before the
// decoder allocates anything. A header that the codec's quick reading cannot
// make out is left to the decoder, which reads the whole file and keeps its
// own limits; its result is measured again.
int16_t LoadFits(img::Codec& codec, const uint8_t* data, size_t size, int16_t format,
                 const img::DecodeOptions& opt) {
  // Content without a header has the size its load-information answer gave.
  if (opt.rawFormat != 0) return AboveLoadBound(opt.rawWidth, opt.rawHeight) ? E::TooLarge : E::Ok;
  img::FileInfo info;
  const int16_t rc = codec.Info(data, size, format, &info);
  if (rc == E::TooLarge || (rc == E::Ok && AboveLoadBound(info.width, info.height))) return E::TooLarge;
  return E::Ok;
}

}  // namespace

// The common path of load() and loadMemory(). It returns plain codes and does not raise, which
// leaves that to the callers. The picture is replaced only after decoding, the size check and the
// depth change have all succeeded.
int16_t ImagingControl::decodeBytes(const uint8_t* data, size_t size, int16_t bits, int16_t page) {
  if (bits != 0 && !ValidBits(bits)) return E::BitsNotSupported;
  img::DecodeOptions opt;
  // Pages count from 1, and zero or a negative number also means the first.
  opt.page = page < 1 ? 1 : page;
  opt.maxSide = loadMaxSide_;
  int16_t format = img::DetectFormat(data, size);
  if (format == 0) {
    // Content without a header (raw FAX): the load-information handler
    // names the format and size, or the load fails.
    loadInfoFormat_ = 0;
    if (!onLoadInfo_) return E::UnknownFormat;
    // The handler answers by setting the load-information values on this control before it
    // returns. The format was cleared just before, so an answer from an earlier load cannot count
    // again.
    onLoadInfo_(*this);
    if (loadInfoFormat_ != F::FaxG3_1D && loadInfoFormat_ != F::FaxG3_2D && loadInfoFormat_ != F::FaxG4)
      return E::LoadInfoMissing;
    if (!Finite(loadInfoWidth_) || !Finite(loadInfoHeight_)) return E::LoadInfoMissing;
    format = loadInfoFormat_;
    // A non-zero rawFormat tells LoadFits() to take the size from these options instead of from a
    // header.
    opt.rawFormat = format;
    opt.rawWidth = Round(loadInfoWidth_);
    opt.rawHeight = Round(loadInfoHeight_);
  }
  img::Codec* codec = img::ReaderFor(format);
  if (!codec) return E::FormatNotSupported;
  if (int16_t rc = LoadFits(*codec, data, size, format, opt)) return rc;
  Picture p;
  if (int16_t rc = codec->Decode(data, size, format, opt, &p)) return rc;
  // A later page may be larger than the first, whose header was read.
  if (AboveLoadBound(p.width, p.height)) return E::TooLarge;
  // A request for 0 bits keeps the depth that the decoder gave.
  if (bits != 0 && bits != p.bits) {
    Picture q;
    if (int16_t rc = ConvertBits(p, bits, &q)) return rc;
    p = std::move(q);
  }
  d_->pic = std::move(p);
  pictureChanged();
  return E::Ok;
}

int16_t ImagingControl::load(std::string_view file, int16_t bits, int16_t page, int16_t) {
  std::vector<uint8_t> bytes;
  if (int16_t rc = ReadWholeFile(file, &bytes)) return fail(rc);
  return done(decodeBytes(bytes.data(), bytes.size(), bits, page));
}

int16_t ImagingControl::loadMemory(uint32_t hmem, int16_t bits, int16_t page, int32_t size) {
  GlobalLockGuard lock(hmem);
  if (!lock || size < 0) return fail(E::InvalidArgument);
  // A size of 0 means the whole block, and a size beyond the block is cut to it: 5000 asked of a
  // block of 4096 decodes 4096 bytes. The lock is held until decoding ends, because the data
  // pointer leads into the block.
  const size_t n = size > 0 ? std::min<size_t>(static_cast<size_t>(size), lock.size()) : lock.size();
  return done(decodeBytes(lock.data(), n, bits, page));
}

// Fills the control's information values from a file and leaves its picture alone. Both routes,
// the head and the mapped file, end in take().
int16_t ImagingControl::getFileInfo(std::string_view file, int16_t page) {
  // The values are set together and only after all checks, so a refused file leaves the earlier
  // information whole.
  auto take = [this](const img::FileInfo& info) -> int16_t {
    if (info.width <= 0 || info.height <= 0) return fail(E::Corrupt);
    // An unknown depth of 0 is reckoned as 24 bits for the memory size, while infoBits_ still
    // reports 0.
    const uint64_t mem = img::DibBytesFor(info.width, info.height, info.bits ? info.bits : 24);
    // infoSizeMem_ is an int32_t, so a larger size could not be reported.
    if (!mem || mem > 0x7FFFFFFFull) return fail(E::TooLarge);
    infoFormat_ = info.format;
    infoWidth_ = static_cast<float>(info.width);
    infoHeight_ = static_cast<float>(info.height);
    infoBits_ = static_cast<int16_t>(info.bits);
    infoSizeMem_ = static_cast<int32_t>(mem);
    return E::Ok;
  };
  // The head of the file first: a small file is read whole by it, and the
  // information of a header-only format is in the head of a large one
  // (a larger head for long metadata before a JPEG frame header). Only what
  // the head cannot answer maps the whole file.
  FileHead head;
  if (int16_t rc = head.open(file, size_t{4} << 10)) return fail(rc);
  // Later pages are excluded because reporting them takes a decode, which needs the whole file.
  if (!head.whole() && page <= 1 && InfoFromHeadersOnly(img::DetectFormat(head.data(), head.size()))) {
    // The first round uses the 4 KB already read, marked by 0; the second reads 256 KB.
    for (size_t larger : {size_t{0}, size_t{256} << 10}) {
      if (larger != 0) {
        if (int16_t rc = head.open(file, larger)) return fail(rc);
      }
      // Detected anew in each round, since the second open may find a file with other content.
      const int16_t format = img::DetectFormat(head.data(), head.size());
      if (!InfoFromHeadersOnly(format)) break;
      img::FileInfo info;
      // A head cut before the frame header reads like a stream of tables
      // only (no size): not an answer.
      if (img::ReaderFor(format)->Info(head.data(), head.size(), format, &info) == E::Ok && info.width > 0 &&
          info.height > 0)
        return take(info);
      if (head.whole()) break;
    }
  }
  // Declared outside the branch below because data points into the mapping until the method
  // returns.
  SjisMappedFile mapped;
  const uint8_t* data = head.data();
  size_t size = head.size();
  if (!head.whole()) {
    if (int16_t rc = mapped.open(file)) return fail(rc);
    data = mapped.data();
    size = mapped.size();
  }
  img::FileInfo info;
  int16_t format = img::DetectFormat(data, size);
  if (format == 0) {
    loadInfoFormat_ = 0;
    if (!onLoadInfo_) return fail(E::UnknownFormat);
    onLoadInfo_(*this);
    if (loadInfoFormat_ != F::FaxG3_1D && loadInfoFormat_ != F::FaxG3_2D && loadInfoFormat_ != F::FaxG4)
      return fail(E::LoadInfoMissing);
    // No decode follows here to catch a bad size, so zero and negative sides are refused as well.
    if (!Finite(loadInfoWidth_) || !Finite(loadInfoHeight_) || Round(loadInfoWidth_) <= 0 ||
        Round(loadInfoHeight_) <= 0)
      return fail(E::LoadInfoMissing);
    info.format = loadInfoFormat_;
    info.width = Round(loadInfoWidth_);
    info.height = Round(loadInfoHeight_);
    // Raw fax content has one bit a pixel.
    info.bits = 1;
  } else {
    img::Codec* codec = img::ReaderFor(format);
    if (!codec) return fail(E::FormatNotSupported);
    if (int16_t rc = codec->Info(data, size, format, &info)) return fail(rc);
    // Info() is not told the page, so size and depth of a later page come from decoding it.
    if (page > 1) {
      // Only a decode knows whether a later page exists.
      img::DecodeOptions opt;
      opt.page = page;
      Picture p;
      if (int16_t rc = codec->Decode(data, size, format, opt, &p)) return fail(rc);
      info.width = p.width;
      info.height = p.height;
      info.bits = p.bits;
    }
  }
  return take(info);
}

namespace {
// Formats whose 8-bit kind is grey shades (the JPEG kinds, PostScript).
bool GreyAtEightBits(int16_t format) {
  switch (format) {
    case F::Jpeg: case F::Jpeg411: case F::Jpeg422: case F::ExifJpeg: case F::TifJpeg:
    case F::TifJpeg411: case F::TifJpeg422: case F::Eps: case F::FlashPix:
      return true;
    default:
      return false;
  }
}

int16_t Encode(const Picture& pic, int16_t format, int16_t bits, int16_t quality,
               std::vector<uint8_t>* out) {
  if (pic.empty()) return E::NoBitmap;
  img::Codec* codec = img::WriterFor(format);
  if (!codec) return E::FormatNotSupported;
  // For these formats 8 bits means grey, so a 24-bit picture saved as JPEG with 8 bits turns grey,
  // while the same request for PNG takes the optimal palette. A picture that already has 8 bits
  // and the grey palette falls through and is encoded as it is.
  if (bits == 8 && GreyAtEightBits(format) &&
      !(pic.bits == 8 && img::SamePalette(pic.palette, img::GreyPalette(8)))) {
    Picture q;
    if (int16_t rc = img::Grayscale(pic, &q)) return rc;
    return codec->Encode(q, format, quality, out);
  }
  // A request for 0 bits keeps the picture's own depth.
  if (bits != 0 && bits != pic.bits) {
    Picture q;
    if (int16_t rc = ConvertBits(pic, bits, &q)) return rc;
    return codec->Encode(q, format, quality, out);
  }
  return codec->Encode(pic, format, quality, out);
}
}  // namespace

int16_t ImagingControl::save(std::string_view file, int16_t format, int16_t bits, int16_t quality,
                             bool multiPage) {
  if (multiPage) return fail(E::InvalidArgument);
  // Drawing done through the bitmap's context belongs in the saved picture, so it is taken back
  // before encoding.
  if (int16_t rc = d_->fold()) return fail(rc);
  std::vector<uint8_t> bytes;
  if (int16_t rc = Encode(d_->pic, format, bits, quality, &bytes)) return fail(rc);
  // The file is touched only now, with all bytes ready, so a failed encoding leaves an existing
  // file alone.
  return done(WriteFileAtomic(file, bytes));
}

int16_t ImagingControl::saveMemory(uint32_t* hmem, int16_t format, int16_t bits, int16_t quality,
                                   int32_t* size) {
  // The outputs are cleared right after this test, so a caller sees 0 and not an old handle when a
  // later step fails.
  if (!hmem) return fail(E::InvalidArgument);
  *hmem = 0;
  if (size) *size = 0;
  if (int16_t rc = d_->fold()) return fail(rc);
  std::vector<uint8_t> bytes;
  if (int16_t rc = Encode(d_->pic, format, bits, quality, &bytes)) return fail(rc);
  if (bytes.size() > kGlobalMaxBytes) return fail(E::TooLarge);
  // The new block passes to the caller, who has to free it.
  const uint32_t h = GlobalFromBytes(bytes.data(), bytes.size());
  if (!h) return fail(E::NoMemory);
  *hmem = h;
  if (size) *size = static_cast<int32_t>(bytes.size());
  return E::Ok;
}

int16_t ImagingControl::createBitmap(float width, float height, int16_t bits) {
  if (!Finite(width) || !Finite(height)) return fail(E::InvalidArgument);
  Picture p;
  // The picture is allocated aside, so a size or depth that Allocate refuses leaves the old
  // picture in place.
  if (int16_t rc = img::Allocate(&p, Round(width), Round(height), static_cast<uint16_t>(bits), true))
    return fail(rc);
  d_->pic = std::move(p);
  pictureChanged();
  return E::Ok;
}

int16_t ImagingControl::size(float width, float height, int16_t flag) {
  // Callers' integer arithmetic can give 0 for a very thin picture: such a
  // side becomes one pixel rather than failing.
  if (!Finite(width) || !Finite(height) || width < 0 || height < 0) return fail(E::InvalidArgument);
  // A width of 0.3 rounds to 0 and is raised to 1.
  const int32_t w = std::max(1, Round(width)), h = std::max(1, Round(height));
  // The second function resizes the region to the same size, with the flag false whatever the
  // caller chose for the picture.
  return carryingEffect([=](const Picture& in, Picture* out) { return img::Resize(in, w, h, flag != 0, out); },
                        [=](const Picture& in, Picture* out) { return img::Resize(in, w, h, false, out); });
}

int16_t ImagingControl::colorRes(int16_t bits, int16_t paletteKind, int16_t dither, int16_t colors) {
  // The reduction works on the whole picture, whatever the region covers, and the region stays as
  // it is.
  if (int16_t rc = d_->fold()) return fail(rc);
  Picture p;
  if (int16_t rc = img::ColorReduce(d_->pic, bits, paletteKind, dither, colors, &p)) return fail(rc);
  d_->pic = std::move(p);
  pictureChanged();
  return E::Ok;
}

int16_t ImagingControl::rotate(int32_t hundredths, bool resize, uint32_t fillColor) {
  // Picture and region turn by the same angle with the same resize choice, so they stay aligned.
  // Only the picture gets the caller's fill colour; the region gets 0.
  return carryingEffect(
      [=](const Picture& in, Picture* out) { return img::Rotate(in, hundredths, resize, fillColor, out); },
      [=](const Picture& in, Picture* out) { return img::Rotate(in, hundredths, resize, 0, out); });
}

int16_t ImagingControl::fill(uint32_t color) {
  if (d_->pic.empty()) return fail(E::NoBitmap);
  // Works on the picture in place, without fold(): drawing in the context is not taken back, and
  // pictureChanged() replaces it with the filled picture.
  img::FillPicture(d_->pic, color);
  pictureChanged();
  return E::Ok;
}

int16_t ImagingControl::crop(float left, float top, float width, float height) {
  if (!Finite(left) || !Finite(top) || !Finite(width) || !Finite(height)) return fail(E::InvalidArgument);
  const int32_t l = Round(left), t = Round(top), w = Round(width), h = Round(height);
  // The same cut serves picture and region, so the region keeps its place over the pixels that
  // remain.
  auto op = [=](const Picture& in, Picture* out) { return img::Crop(in, l, t, w, h, out); };
  return carryingEffect(op, op);
}

int16_t ImagingControl::grayscale(int16_t bits) {
  if (bits != 8) return fail(E::BitsNotSupported);
  if (int16_t rc = d_->fold()) return fail(rc);
  Picture p;
  if (int16_t rc = img::Grayscale(d_->pic, &p)) return fail(rc);
  d_->pic = std::move(p);
  pictureChanged();
  return E::Ok;
}

namespace {
// An effect as the control runs it: the new picture replaces the old one
// only when the effect succeeds.
template <class Op>
auto Replacing(Op op) {
  return [op](auto& impl) -> int16_t {
    Picture p;
    if (int16_t rc = op(impl.pic, &p)) return rc;
    impl.pic = std::move(p);
    return E::Ok;
  };
}
}  // namespace

// The frame of the effects: take back drawing, let the function replace the picture, then renew
// what depends on it. On failure pictureChanged() is not called, so the function must leave the
// picture unchanged when it returns an error.
int16_t ImagingControl::effect(const std::function<int16_t(Impl&)>& replace) {
  if (int16_t rc = d_->fold()) return fail(rc);
  if (int16_t rc = replace(*d_)) return fail(rc);
  pictureChanged();
  return E::Ok;
}

// Runs an effect that keeps the picture's geometry and limits it to the region. The effect is
// computed for the whole picture, and the pixels outside the region are put back afterwards.
int16_t ImagingControl::pixelEffect(const std::function<int16_t(const Picture&, Picture*)>& op) {
  return effect([&op](Impl& impl) -> int16_t {
    Picture p;
    if (int16_t rc = op(impl.pic, &p)) return rc;
    const img::Region& r = impl.region;
    // True when there is nothing to put back: no region, or one that covers the picture with every
    // mask byte set. A full region at -5 with width 110 covers a picture 100 wide, since -5 + 110
    // = 105. The sums are in 64 bits against overflow.
    const bool whole = r.empty() || (r.left <= 0 && r.top <= 0 && int64_t(r.left) + r.width >= p.width &&
                                     int64_t(r.top) + r.height >= p.height &&
                                     std::all_of(r.inside.begin(), r.inside.end(), [](uint8_t v) { return v; }));
    // If the effect changed the size, old and new pixels no longer match by position, and the
    // result is taken whole.
    if (!whole && p.width == impl.pic.width && p.height == impl.pic.height) {
      // Outside the region the pixels keep their values (at the effect's depth).
      Picture before;
      if (int16_t rc = img::WorkingCopy(impl.pic, &before)) return rc;
      // The pixels are copied back as raw bytes, which works only at equal depth, so a difference
      // is an error and leaves the picture as it was.
      if (before.bits != p.bits) return E::Failure;
      // At 24 bits this is 3, so pixel 10 of a row starts at byte 30.
      const size_t bpp = p.bits / 8;
      for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
          if (!r.contains(x, y))
            std::memcpy(p.row(y) + x * bpp, before.row(y) + x * bpp, bpp);
    }
    impl.pic = std::move(p);
    return E::Ok;
  });
}

// Runs an effect that moves pixels or changes the size, and moves the region along with them. Here
// op applies to the picture and regionOp to the region; the two may differ in details such as the
// fill colour.
int16_t ImagingControl::carryingEffect(const std::function<int16_t(const Picture&, Picture*)>& op,
                                       const std::function<int16_t(const Picture&, Picture*)>& regionOp) {
  return effect([&](Impl& impl) -> int16_t {
    Picture p;
    if (int16_t rc = op(impl.pic, &p)) return rc;
    img::Region moved;
    // Needs the size before the effect, so it runs while the old picture is still in place. Both
    // results are assigned only after both have succeeded, which keeps picture and region matched.
    if (int16_t rc = img::TransformRegion(impl.region, impl.pic.width, impl.pic.height, regionOp, &moved)) return rc;
    impl.pic = std::move(p);
    impl.region = std::move(moved);
    return E::Ok;
  });
}

int16_t ImagingControl::average(int16_t size) {
  return pixelEffect([size](const Picture& in, Picture* out) { return img::Average(in, size, out); });
}
// Flipping takes no fill colour or quality setting, so one function serves both picture and
// region.
int16_t ImagingControl::flip() { return carryingEffect(img::Flip, img::Flip); }
int16_t ImagingControl::reverse() { return carryingEffect(img::Reverse, img::Reverse); }
int16_t ImagingControl::invert() { return pixelEffect(img::Invert); }
int16_t ImagingControl::stretchIntensity() { return pixelEffect(img::StretchIntensity); }
int16_t ImagingControl::histogramEqualize() { return pixelEffect(img::HistogramEqualize); }
int16_t ImagingControl::mosaic(int32_t size) {
  return pixelEffect([size](const Picture& in, Picture* out) { return img::Mosaic(in, size, out); });
}
int16_t ImagingControl::gammaCorrect(int32_t gammaX100) {
  return pixelEffect([gammaX100](const Picture& in, Picture* out) { return img::GammaCorrect(in, gammaX100, out); });
}
int16_t ImagingControl::posterize(int32_t levels) {
  return pixelEffect([levels](const Picture& in, Picture* out) { return img::Posterize(in, levels, out); });
}
int16_t ImagingControl::intensity(int32_t thousandths) {
  return pixelEffect([thousandths](const Picture& in, Picture* out) { return img::Intensity(in, thousandths, out); });
}
int16_t ImagingControl::contrast(int32_t thousandths) {
  return pixelEffect([thousandths](const Picture& in, Picture* out) { return img::Contrast(in, thousandths, out); });
}
int16_t ImagingControl::hue(int32_t degrees) {
  return pixelEffect([degrees](const Picture& in, Picture* out) { return img::Hue(in, degrees, out); });
}
int16_t ImagingControl::saturation(int32_t thousandths) {
  return pixelEffect([thousandths](const Picture& in, Picture* out) { return img::Saturation(in, thousandths, out); });
}
int16_t ImagingControl::sharpen(int32_t thousandths) {
  return pixelEffect([thousandths](const Picture& in, Picture* out) { return img::Sharpen(in, thousandths, out); });
}
int16_t ImagingControl::spatialFilter(int32_t kind) {
  return pixelEffect([kind](const Picture& in, Picture* out) { return img::SpatialFilter(in, kind, out); });
}
int16_t ImagingControl::emboss(int32_t direction, int32_t depth) {
  return pixelEffect([=](const Picture& in, Picture* out) { return img::Emboss(in, direction, depth, out); });
}
int16_t ImagingControl::addNoise(int32_t level, int32_t channel) {
  return pixelEffect([=](const Picture& in, Picture* out) { return img::AddNoise(in, level, channel, out); });
}
int16_t ImagingControl::intensityDetect(int32_t low, int32_t high) {
  return pixelEffect([=](const Picture& in, Picture* out) { return img::IntensityDetect(in, low, high, out); });
}
int16_t ImagingControl::halftone(int32_t type, int32_t hundredths) {
  return pixelEffect([=](const Picture& in, Picture* out) { return img::Halftone(in, type, hundredths, out); });
}
int16_t ImagingControl::shear(int32_t hundredths, int32_t direction, uint32_t fillColor) {
  return carryingEffect(
      [=](const Picture& in, Picture* out) {
        Picture wide;
        // The picture is brought to the working depth before the shear, while the region is
        // sheared as it is, with fill 0.
        if (int16_t rc = img::WorkingCopy(in, &wide)) return rc;
        return img::Shear(wide, hundredths, direction, fillColor, out);
      },
      [=](const Picture& in, Picture* out) { return img::Shear(in, hundredths, direction, 0, out); });
}
int16_t ImagingControl::underlay(uint32_t hdib, int32_t flags) {
  Picture under;
  {
    // The DIB is read and unlocked before the effect starts, because fold() and pictureChanged()
    // may free a handle that came from this control's bitmap().
    GlobalLockGuard lock(hdib);
    if (!lock) return fail(E::InvalidArgument);
    if (int16_t rc = img::PictureFromDib(lock.data(), lock.size(), &under)) return fail(rc);
  }
  // The picture below is captured by reference, which holds because the effect runs before this
  // method returns.
  return pixelEffect([&under, flags](const Picture& in, Picture* out) { return img::Underlay(in, under, flags, out); });
}

int16_t ImagingControl::paint(uint32_t hdc, float left, float top, float width, float height) {
  if (!DcFromHandle(hdc)) return fail(E::BadDc);
  if (d_->pic.empty()) return fail(E::NoBitmap);
  if (!Finite(left) || !Finite(top) || !Finite(width) || !Finite(height)) return fail(E::InvalidArgument);
  if (int16_t rc = d_->fold()) return fail(rc);
  // A rectangle that rounds to nothing paints nothing, and that is no error
  // (a thin picture scaled down, an item shrunk to a line).
  if (Round(width) == 0 || Round(height) == 0) return E::Ok;
  // Written as a packed DIB, header and pixels in one buffer, for the stretch below. The source
  // rectangle is the whole picture.
  std::vector<uint8_t> dib(d_->pic.dibBytes());
  img::WriteDib(d_->pic, dib.data());
  const int32_t rows = StretchDibPacked(hdc, Round(left), Round(top), Round(width), Round(height), 0, 0,
                                        d_->pic.width, d_->pic.height, dib.data(), dib.size());
  // No rows drawn counts as failure, since rectangles that round to nothing have already returned.
  return rows ? int16_t{E::Ok} : fail(E::Failure);
}

int16_t ImagingControl::capture(uint32_t hdc, float left, float top, float width, float height) {
  // Handle 0 stands for the screen, and any other must name a known context.
  if (hdc != 0 && !DcFromHandle(hdc)) return fail(E::BadDc);
  if (!Finite(left) || !Finite(top) || !Finite(width) || !Finite(height)) return fail(E::InvalidArgument);
  // Unlike in paint(), an area that rounds to nothing is an error here, because no picture could
  // come of it.
  if (Round(width) <= 0 || Round(height) <= 0) return fail(E::InvalidArgument);
  if (hdc == 0) {
    Picture shot;
    if (int16_t rc = img::GrabScreen(Round(left), Round(top), Round(width), Round(height), &shot)) return fail(rc);
    d_->pic = std::move(shot);
    pictureChanged();
    return E::Ok;
  }
  const QImage pixels = ReadDcPixels(hdc, Round(left), Round(top), Round(width), Round(height));
  if (pixels.isNull()) return fail(E::Failure);
  Picture p;
  if (int16_t rc = img::FromQImage(pixels, &p)) return fail(rc);
  d_->pic = std::move(p);
  pictureChanged();
  return E::Ok;
}

uint32_t ImagingControl::getBitmapDc() {
  // An attached context is handed out again, so repeated calls give the same handle until
  // releaseBitmapDc() or a change of size.
  if (d_->dcHandle && !d_->dcDetached) return d_->dcHandle;
  if (d_->dcHandle) {
    // The picture changed size since: a new context over the new picture.
    DeleteDcHandle(d_->dcHandle);
    // Cleared before the test for an empty picture below, so that an early return does not leave a
    // deleted handle behind.
    d_->dcHandle = 0;
    d_->dcImage.reset();
    d_->dcDetached = false;
  }
  if (d_->pic.empty()) {
    fail(E::NoBitmap);
    return 0;
  }
  auto image = std::make_unique<QImage>(ToQImage(d_->pic));
  if (image->isNull()) {
    fail(E::NoMemory);
    return 0;
  }
  // Converts pixels a metre to dots an inch: 3780 * 0.0254 = 96.01, which rounds to 96. A picture
  // without a resolution gives 0, and the context then gets 96.
  const int32_t dpiX = static_cast<int32_t>(std::lround(d_->pic.xPelsPerMeter * 0.0254));
  const int32_t dpiY = static_cast<int32_t>(std::lround(d_->pic.yPelsPerMeter * 0.0254));
  // The context keeps the image's raw address. Moving the unique_ptr into the Impl afterwards does
  // not move the image, so the address stays good.
  const uint32_t h = RegisterDc(std::make_unique<DeviceContext>(image.get(), dpiX > 0 ? dpiX : 96,
                                                                 dpiY > 0 ? dpiY : 96, DT_RASDISPLAY));
  if (!h) {
    fail(E::Failure);
    return 0;
  }
  d_->dcImage = std::move(image);
  d_->dcHandle = h;
  return h;
}

int16_t ImagingControl::releaseBitmapDc() {
  if (!d_->dcHandle) return fail(E::BadDc);
  // The code is kept and not returned at once, so the context is taken down even when the fold
  // fails. Drawing in a detached context is not taken back.
  const int16_t rc = d_->fold();
  DeleteDcHandle(d_->dcHandle);  // ends its painter first
  d_->dcHandle = 0;
  d_->dcImage.reset();
  d_->dcDetached = false;
  return done(rc);
}

// Does nothing and succeeds; repaintRect() is the one that calls the repaint handler.
int16_t ImagingControl::repaint() { return E::Ok; }

int16_t ImagingControl::copy(int32_t) {
  if (d_->pic.empty()) return fail(E::NoBitmap);
  if (int16_t rc = d_->fold()) return fail(rc);
  std::string dib;
  try {
    // The buffer can be very large, so running out of memory is turned into an error code here.
    dib.resize(d_->pic.dibBytes());
  } catch (const std::bad_alloc&) {
    return fail(E::NoMemory);
  }
  img::WriteDib(d_->pic, reinterpret_cast<uint8_t*>(dib.data()));
  if (!ClipboardSetFormats({{kCfDib, std::move(dib)}})) return fail(E::Clipboard);
  return E::Ok;
}

bool ImagingControl::canPaste() const { return ClipboardHasFormat(kCfDib); }

int16_t ImagingControl::paste(int32_t) {
  // A clipboard without a DIB gives the Clipboard error and keeps the current picture, as does one
  // whose DIB cannot be read.
  const std::optional<std::string> dib = ClipboardGetFormat(kCfDib);
  if (!dib) return fail(E::Clipboard);
  Picture p;
  if (int16_t rc = img::PictureFromDib(reinterpret_cast<const uint8_t*>(dib->data()), dib->size(), &p)) return fail(rc);
  d_->pic = std::move(p);
  pictureChanged();
  return E::Ok;
}

// Gives the same error for every extension, without looking at which one was asked for.
int16_t ImagingControl::unsupported(ImagingExtension) { return fail(E::FormatNotSupported); }

// Returns a constant string without a dot, which the caller must not free, or an empty string for
// an unknown format. A name here does not mean that a codec exists: Gem has one but can be neither
// read nor written.
const char* ImagingFormatExtension(int16_t format) {
  switch (format) {
    case F::Pcx: return "pcx";
    case F::Gif: return "gif";
    case F::Tif: case F::TifJpeg: case F::TifJpeg411: case F::TifJpeg422: case F::TifCcitt:
    case F::TifCcittG3_1D: case F::TifCcittG3_2D: case F::TifCcittG4: case F::ExifTifRgb:
    case F::ExifTifYcc:
      return "tif";
    case F::Tga: return "tga";
    case F::Bmp: case F::Os2Bmp: case F::Os2Bmp2: return "bmp";
    case F::Jpeg: case F::Jpeg411: case F::Jpeg422: case F::ExifJpeg: return "jpg";
    case F::Wmf: return "wmf";
    case F::Eps: case F::EpsTiff: case F::EpsWmf: return "eps";
    case F::MakerCompressed: case F::MakerCompressed2: case F::MakerOneBit:
    case F::MakerOneBitRaw: case F::MakerLossless:
      return "cmp";
    case F::Cals: return "cal";
    case F::MacPaint: return "mac";
    case F::Gem: return "img";
    case F::Msp: return "msp";
    case F::Wpg: return "wpg";
    case F::SunRaster: return "ras";
    case F::Pict: return "pct";
    case F::PhotoCd: return "pcd";
    case F::FaxG3_1D: case F::FaxG3_2D: case F::FaxG4: return "fax";
    case F::WinFaxG3: case F::WinFaxG4: return "fxs";
    case F::IocaG3_1D: case F::IocaG3_2D: case F::IocaG4: case F::RawIcaG3_1D:
    case F::RawIcaG3_2D: case F::RawIcaG4:
      return "ica";
    case F::Png: return "png";
    case F::Psd: return "psd";
    case F::FlashPix: return "fpx";
    default: return "";
  }
}

bool ImagingCanRead(int16_t format) { return img::ReaderFor(format) != nullptr; }
bool ImagingCanWrite(int16_t format) { return img::WriterFor(format) != nullptr; }

bool RegisterImagingControlClass() {
  RegKey key;
  if (RegKey::Create(RegRoot::ClassesRoot, std::string("CLSID\\") + kImagingControlClsid, key) != RegStatus::Ok)
    return false;
  std::string current;
  // A name already stored is kept and counts as success, so repeated calls write nothing.
  if (key.ReadString("", current) == RegStatus::Ok && !current.empty()) return true;
  return key.WriteString("", "Imaging control") == RegStatus::Ok;
}

}  // namespace qvn
