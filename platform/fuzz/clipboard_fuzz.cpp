// What another program of the desktop may leave on the clipboard: any bytes
// under the MIME types the layer reads (BMP, PNG and other pictures, the
// metafile types, registered formats with any name), read back through the
// layer's formats. Every read gives bytes or nothing; a DIB read is valid.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <cstdlib>
#include <string>

#include "qvn/memory/dib.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"
#include "qvn/ui/names.h"

namespace {

constexpr const char* kTypes[] = {"image/bmp", "image/png",  "image/emf",  "image/wmf",
                                  "image/jpeg", "image/gif", "text/plain", "application/x-qvn-cf;name="};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 18) || !qvn::EnsureApplication()) return 0;
  QClipboard* cb = QGuiApplication::clipboard();
  if (!cb) return 0;
  // The first byte says which types are offered; the rest is cut into that
  // many parts, one per type, and a registered type's name is its part's
  // first 16 bytes.
  const uint8_t offered = data[0];
  int parts = 0;
  for (int i = 0; i < 8; ++i) parts += (offered >> i) & 1;
  if (!parts) return 0;
  const size_t body = size - 1, each = body / parts;
  auto* mime = new QMimeData;
  size_t at = 1;
  for (int i = 0; i < 8; ++i) {
    if (!((offered >> i) & 1)) continue;
    QByteArray part(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(each));
    at += each;
    QString type = QString::fromLatin1(kTypes[i]);
    if (i == 7) {
      type += QString::fromLatin1(part.left(16));
      part = part.mid(16);
    }
    mime->setData(type, part);
  }
  cb->setMimeData(mime);

  for (const uint32_t format : qvn::ClipboardFormats()) {
    qvn::ClipboardHasFormat(format);
    const auto bytes = qvn::ClipboardGetFormat(format);
    if (bytes && format == qvn::kCfDib && !qvn::ParseDib(bytes->data(), bytes->size())) std::abort();
  }
  for (const uint32_t format : {qvn::kCfBitmap, qvn::kCfDib, qvn::kCfEnhMetafile, qvn::kCfMetafilePict, 0xC000u}) {
    if (qvn::ClipboardHasFormat(format)) qvn::ClipboardGetFormat(format);
  }
  cb->clear();
  return 0;
}
