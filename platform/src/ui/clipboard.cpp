/*
 * Carries clipboard data between Windows format numbers and the desktop clipboard, where each
 * format travels under a MIME type. Bitmaps are held as packed DIBs on the program's side and go
 * out as a BMP file; pictures in other encodings are decoded and turned into a DIB on the way in.
 * The open, empty, set and close calls work on one session shared by the process, which gathers
 * items in memory. The desktop clipboard changes only when a session that was emptied is closed.
 * Reads go straight to the desktop clipboard and never look at the session's pending items.
 */
#include "qvn/ui/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"
#include "qvn/ui/names.h"
#include "ui/names_store.h"

namespace qvn {

namespace {

constexpr char kMimeBmp[] = "image/bmp";
constexpr char kMimePng[] = "image/png";
constexpr char kMimeEmf[] = "image/emf";
constexpr char kMimeWmf[] = "image/wmf";
constexpr char kMimeRegisteredPrefix[] = "application/x-qvn-cf;name=";

QClipboard* Clipboard() {
  if (!EnsureApplication()) return nullptr;
  return QGuiApplication::clipboard();
}

// Percent-encodes a name byte by byte so that it fits in a MIME type. "My Data" becomes
// "My%20Data"; "%" is itself escaped, so DecodeName can reverse the result without ambiguity.
std::string EncodeName(const std::string& name) {
  std::string out;
  for (char ch : name) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' ||
        b == '-') {
      out += ch;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  return out;
}

std::optional<std::string> DecodeName(const std::string& enc) {
  std::string out;
  for (size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] != '%') {
      out += enc[i];
      continue;
    }
    std::string byte;
    // An escape needs two characters after the "%". In "a%2" the "%" is at 1 and 1 + 2 reaches the
    // size 3, so the whole name is refused rather than cut.
    if (i + 2 >= enc.size() || !ui::HexDecode(std::string_view(enc).substr(i + 1, 2), byte)) return std::nullopt;
    out += byte;
    i += 2;
  }
  return out;
}

// The MIME type that carries a format; empty when none does.
QString MimeOf(uint32_t format) {
  // Both bitmap formats share one type, so the way back through FormatOf yields only kCfDib.
  switch (format) {
    case kCfBitmap:
    case kCfDib: return kMimeBmp;
    case kCfEnhMetafile: return kMimeEmf;
    case kCfMetafilePict: return kMimeWmf;
    default: break;
  }
  if (auto name = RegisteredName(format)) {
    return QString::fromLatin1(kMimeRegisteredPrefix) + QString::fromLatin1(EncodeName(*name).c_str());
  }
  return {};
}

// The format a MIME type carries; 0 for none of ours.
uint32_t FormatOf(const QString& mime) {
  if (mime == QLatin1String(kMimeBmp)) return kCfDib;
  if (mime == QLatin1String(kMimeEmf)) return kCfEnhMetafile;
  if (mime == QLatin1String(kMimeWmf)) return kCfMetafilePict;
  if (mime.startsWith(QLatin1String(kMimeRegisteredPrefix))) {
    // The type carries the name, not the number, so the number is looked up or assigned here by
    // name. A name with a broken escape gives 0, which callers treat as no format.
    auto name = DecodeName(mime.mid(int(std::strlen(kMimeRegisteredPrefix))).toStdString());
    return name ? RegisterClipboardFormatName(*name) : 0;
  }
  return 0;
}

QImage ImageFromDib(const std::string& dib) {
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  if (!DibToRgb32(dib.data(), dib.size(), &px, &w, &h) || w <= 0 || h <= 0) return {};
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) return {};
  // The decoded pixels lie in rows of exactly w values, while the image has its own row addresses,
  // so each row is copied separately.
  for (int32_t y = 0; y < h; ++y) std::memcpy(image.scanLine(y), px.data() + size_t(y) * w, size_t(w) * 4);
  return image;
}

// A 24-bit bottom-up packed DIB of a picture another program offered.
std::optional<std::string> DibFromImage(const QImage& in) {
  // The product is taken in 64 bits so that large sides cannot wrap round and slip under the
  // limit.
  if (in.isNull() || uint64_t(in.width()) * uint64_t(in.height()) > kMaxDibPixels) return std::nullopt;
  const QImage src = in.convertToFormat(QImage::Format_RGB32);
  // DIB rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and take 16. The zero
  // fill of the buffer below leaves the padding bytes zero.
  const uint32_t stride = DibStride(src.width(), 24);
  if (!stride) return std::nullopt;
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = src.width();
  bih.biHeight = src.height();
  bih.biPlanes = 1;
  bih.biBitCount = 24;
  bih.biSizeImage = stride * uint32_t(src.height());
  std::string out(sizeof bih + bih.biSizeImage, '\0');
  std::memcpy(out.data(), &bih, sizeof bih);
  for (int y = 0; y < src.height(); ++y) {
    // Output row 0 takes the picture's last row, because a positive biHeight means that rows are
    // stored from the bottom up.
    const uint8_t* s = src.constScanLine(src.height() - 1 - y);
    uint8_t* d = reinterpret_cast<uint8_t*>(out.data()) + sizeof bih + size_t(y) * stride;
    // On a little-endian machine an RGB32 pixel lies in memory as blue, green, red and a filler
    // byte, so its first three bytes are already a 24-bit DIB pixel.
    for (int x = 0; x < src.width(); ++x) std::memcpy(d + x * 3, s + x * 4, 3);
  }
  return out;
}

std::optional<std::string> DibFromBmpFile(const QByteArray& file) {
  const uint32_t h = BmpFileToDibHandle(file.constData(), size_t(file.size()));
  if (!h) return std::nullopt;
  std::optional<std::string> out;
  // The bytes are copied out while the block is locked; the block belongs to this function and is
  // freed before returning.
  if (const void* p = GlobalLock(h)) out.emplace(static_cast<const char*>(p), GlobalSize(h));
  GlobalUnlock(h);
  GlobalFree(h);
  return out;
}

// Whether the offered data holds a picture we can read as a bitmap: a BMP,
// or any picture format the image readers know. Metafiles are no bitmaps,
// though the desktop clipboard counts every image/ type as an image.
bool HasBitmap(const QMimeData& data) {
  if (data.hasFormat(kMimeBmp)) return true;
  static const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
  for (const QString& type : data.formats()) {
    if (type == QLatin1String("application/x-qt-image")) return true;
    if (type == QLatin1String(kMimeEmf) || type == QLatin1String(kMimeWmf)) continue;
    if (type.startsWith(QLatin1String("image/")) && readable.contains(type.toLatin1())) return true;
  }
  return false;
}

}  // namespace

// Publishes all items or none. Everything is converted into a private object first, so an unknown
// format or an unreadable bitmap returns false and leaves the clipboard as it was.
bool ClipboardSetFormats(const std::vector<std::pair<uint32_t, std::string>>& items) {
  QClipboard* cb = Clipboard();
  if (!cb) return false;
  auto mime = std::make_unique<QMimeData>();
  for (const auto& [format, bytes] : items) {
    const QString type = MimeOf(format);
    if (type.isEmpty()) return false;
    if (type == QLatin1String(kMimeBmp)) {
      const std::vector<uint8_t> file = DibToBmpFile(bytes.data(), bytes.size());
      if (file.empty()) return false;
      mime->setData(type, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())));
      // A PNG copy is offered beside the BMP. If it cannot be made, the item still goes out as BMP
      // alone.
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      if (ImageFromDib(bytes).save(&buffer, "PNG")) mime->setData(kMimePng, png);
      continue;
    }
    mime->setData(type, QByteArray(bytes.data(), qsizetype(bytes.size())));
  }
  // The clipboard takes ownership of the object here, hence the release.
  cb->setMimeData(mime.release());
  return true;
}

bool ClipboardClear() {
  QClipboard* cb = Clipboard();
  if (!cb) return false;
  cb->clear();
  return true;
}

std::optional<std::string> ClipboardGetFormat(uint32_t format) {
  QClipboard* cb = Clipboard();
  const QString type = MimeOf(format);
  if (!cb || type.isEmpty()) return std::nullopt;
  const QMimeData* data = cb->mimeData();
  if (!data) return std::nullopt;
  if (type == QLatin1String(kMimeBmp)) {
    if (data->hasFormat(kMimeBmp)) {
      // A BMP that cannot be converted does not end the read; the image decoded by Qt is tried
      // next.
      if (auto dib = DibFromBmpFile(data->data(kMimeBmp))) return dib;
    }
    if (HasBitmap(*data)) return DibFromImage(qvariant_cast<QImage>(data->imageData()));
    return std::nullopt;
  }
  if (!data->hasFormat(type)) return std::nullopt;
  const QByteArray bytes = data->data(type);
  return std::string(bytes.constData(), size_t(bytes.size()));
}

// Looks only at the offered types and decodes nothing, so a later ClipboardGetFormat can still
// come back empty.
bool ClipboardHasFormat(uint32_t format) {
  QClipboard* cb = Clipboard();
  const QString type = MimeOf(format);
  if (!cb || type.isEmpty()) return false;
  const QMimeData* data = cb->mimeData();
  if (!data) return false;
  if (type == QLatin1String(kMimeBmp)) return HasBitmap(*data);
  return data->hasFormat(type);
}

std::vector<uint32_t> ClipboardFormats() {
  std::vector<uint32_t> out;
  QClipboard* cb = Clipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  if (!data) return out;
  auto add = [&](uint32_t f) {
    // Skips types that are none of ours and keeps the first place of a repeated format, such as a
    // BMP found both by its type and by HasBitmap.
    if (f && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  for (const QString& type : data->formats()) add(FormatOf(type));
  if (HasBitmap(*data)) add(kCfDib);
  return out;
}

namespace {

struct ClipboardSession {
  bool open = false;
  bool emptied = false;
  std::vector<std::pair<uint32_t, std::string>> items;
};

ClipboardSession& Session() {
  static ClipboardSession session;
  return session;
}

}  // namespace

bool ClipboardOpen() {
  ClipboardSession& s = Session();
  if (s.open || !Clipboard()) return false;
  s = ClipboardSession{};
  s.open = true;
  return true;
}

bool ClipboardIsOpen() { return Session().open; }

// Drops only the session's pending items and allows ClipboardSetData; the desktop clipboard keeps
// its content until ClipboardClose.
bool ClipboardEmpty() {
  ClipboardSession& s = Session();
  if (!s.open) return false;
  s.emptied = true;
  s.items.clear();
  return true;
}

bool ClipboardSetData(uint32_t format, std::string bytes) {
  ClipboardSession& s = Session();
  if (!s.open || !s.emptied || MimeOf(format).isEmpty()) return false;
  // Setting a format again replaces its bytes and keeps its place in the list.
  auto same = std::find_if(s.items.begin(), s.items.end(), [&](const auto& item) { return item.first == format; });
  if (same != s.items.end()) same->second = std::move(bytes);
  else s.items.emplace_back(format, std::move(bytes));
  return true;
}

bool ClipboardClose() {
  ClipboardSession& s = Session();
  if (!s.open) return false;
  ClipboardSession done = std::move(s);
  // Moving copies the two flags, so the session must be reset explicitly. This happens before
  // publishing, and the session is therefore closed even if publishing fails.
  s = ClipboardSession{};
  // A session that was opened but never emptied was for reading only, so nothing is written.
  if (!done.emptied) return true;
  return done.items.empty() ? ClipboardClear() : ClipboardSetFormats(done.items);
}

}  // namespace qvn
