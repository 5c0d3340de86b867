// Encapsulated PostScript read through the Ghostscript interpreter, run as
// a separate program on a private temporary copy with a bounded wait.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "codec.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;
namespace F = imaging_format;

constexpr int kGhostscriptMs = 20000;

class Eps final : public Codec {
 public:
  explicit Eps(QString gs) : gs_(std::move(gs)) {}

  int16_t Info(const uint8_t* d, size_t size, int16_t format, FileInfo* info) override {
    Picture p;
    if (int16_t rc = Decode(d, size, format, DecodeOptions{}, &p)) return rc;
    info->format = format;
    info->width = p.width;
    info->height = p.height;
    info->bits = p.bits;
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t, const DecodeOptions&, Picture* out) override {
    // A DOS EPS binary header points at the PostScript section.
    if (size >= 30 && d[0] == 0xC5 && d[1] == 0xD0 && d[2] == 0xD3 && d[3] == 0xC6) {
      const uint32_t off = d[4] | (d[5] << 8) | (d[6] << 16) | (uint32_t(d[7]) << 24);
      const uint32_t len = d[8] | (d[9] << 8) | (d[10] << 16) | (uint32_t(d[11]) << 24);
      if (off >= size || len > size - off) return E::Corrupt;
      d += off;
      size = len;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) return E::Failure;
    const QString in = dir.filePath(QStringLiteral("in.eps")), outPath = dir.filePath(QStringLiteral("out.bmp"));
    {
      QFile f(in);
      if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(d), qint64(size)) != qint64(size))
        return E::Failure;
    }
    QProcess gs;
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.start(gs_, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                   QStringLiteral("-dNOPAUSE"), QStringLiteral("-dEPSCrop"), QStringLiteral("-r72"),
                   QStringLiteral("-dLastPage=1"), QStringLiteral("-sDEVICE=bmp16m"),
                   QStringLiteral("-sOutputFile=") + outPath, in});
    if (!gs.waitForStarted(kGhostscriptMs)) return E::Failure;
    if (!gs.waitForFinished(kGhostscriptMs)) {
      gs.kill();
      gs.waitForFinished(2000);
      return E::Corrupt;
    }
    QFile f(outPath);
    if (gs.exitCode() != 0 || !f.open(QIODevice::ReadOnly)) return E::Corrupt;
    const QByteArray bmp = f.readAll();
    return BmpCodec().Decode(reinterpret_cast<const uint8_t*>(bmp.constData()), size_t(bmp.size()),
                             F::Bmp, DecodeOptions{}, out);
  }

  int16_t Encode(const Picture&, int16_t, int16_t, std::vector<uint8_t>*) override {
    return E::FormatNotSupported;
  }

 private:
  QString gs_;
};

}  // namespace

Codec* EpsCodec() {
  static Eps* codec = [] {
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    return gs.isEmpty() ? nullptr : new Eps(gs);
  }();
  return codec;
}

}  // namespace qvn::img
