// Windows metafiles are read through the drawing layer's metafile player, so
// one renderer draws metafiles everywhere (items, imported files, pictures).
// A metafile is rendered at its natural size (placeable bounds at 96 dpi,
// else its window extent) onto white, as a 24-bit picture.
#include <QImage>

#include "codec.h"
#include "qvn/memory/dib.h"
#include "qvn/imaging.h"
#include "qvn/gdi/metafile.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;
namespace F = imaging_format;

class MetafileCodec : public Codec {
 public:
  int16_t Info(const uint8_t* d, size_t size, int16_t format, FileInfo* info) override {
    int32_t w = 0, h = 0;
    if (int16_t rc = NaturalSize(d, size, &w, &h)) return rc;
    info->format = format;
    info->width = w;
    info->height = h;
    info->bits = 24;
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t, const DecodeOptions& opt,
                 Picture* out) override {
    if (opt.page > 1) return E::NoPage;
    int32_t w = 0, h = 0;
    if (int16_t rc = NaturalSize(d, size, &w, &h)) return rc;
    if (opt.maxSide > 0 && (w > opt.maxSide || h > opt.maxSide)) {
      // A thumbnail load: draw straight at the size it needs.
      const double s = static_cast<double>(opt.maxSide) / (w > h ? w : h);
      w = w * s < 1 ? 1 : static_cast<int32_t>(w * s);
      h = h * s < 1 ? 1 : static_cast<int32_t>(h * s);
    }
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) return E::NoMemory;
    image.fill(Qt::white);
    if (!RenderMetafile(d, size, image, DcRect{0, 0, w, h})) return E::Corrupt;
    return FromQImage(image, out);
  }

  int16_t Encode(const Picture&, int16_t, int16_t, std::vector<uint8_t>*) override {
    return E::FormatNotSupported;  // the own writers make metafiles
  }

 private:
  static int16_t NaturalSize(const uint8_t* d, size_t size, int32_t* w, int32_t* h) {
    if (!MetafilePictureSize(d, size, w, h)) return E::Corrupt;
    if (*w <= 0 || *h <= 0) return E::Corrupt;
    if (static_cast<uint64_t>(*w) * static_cast<uint64_t>(*h) > kMaxDibPixels) return E::TooLarge;
    return E::Ok;
  }
};

}  // namespace

Codec& WmfCodec() {
  static MetafileCodec codec;
  return codec;
}

}  // namespace qvn::img
