// Encapsulated PostScript read through the Ghostscript interpreter, run as
// a separate program on a private temporary copy with a bounded wait.
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "codec.h"
#include "qvn/memory/dib.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;
namespace F = imaging_format;

constexpr int kGhostscriptMs = 20000;
// The largest output the interpreter may write: a 24-bit bitmap file of the
// largest picture the platform makes.
constexpr rlim_t kOutputLimit = 3 * kMaxDibPixels + 4096;

// The page that the bounding-box comments promise (rendered at 72 dots per
// inch, one pixel per point) must not exceed the largest picture: a lying
// box would have the interpreter write gigabytes before the wait ends.
bool BoxesFit(const uint8_t* d, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(d), size);
  for (const std::string_view key : {std::string_view("%%BoundingBox:"), std::string_view("%%HiResBoundingBox:")}) {
    for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
      const size_t end = std::min(text.size(), at + key.size() + 128);
      const std::string line(text.substr(at + key.size(), end - at - key.size()));
      double x0, y0, x1, y1;
      if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4) continue;
      const double w = x1 - x0, h = y1 - y0;
      if (!(w < 65536.0 && h < 65536.0 && w > -65536.0 && h > -65536.0)) return false;
      if ((w < 0 ? -w : w) * (h < 0 ? -h : h) > double(kMaxDibPixels)) return false;
    }
  }
  return true;
}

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
    if (!BoxesFit(d, size)) return E::TooLarge;
    QTemporaryDir dir;
    if (!dir.isValid()) return E::Failure;
    const QString in = dir.filePath(QStringLiteral("in.eps")), outPath = dir.filePath(QStringLiteral("out.bmp"));
    {
      QFile f(in);
      if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(d), qint64(size)) != qint64(size))
        return E::Failure;
    }
    QProcess gs;
    // Its messages are not read: a program printing without end must not
    // fill our memory while we wait.
    gs.setStandardOutputFile(QProcess::nullDevice());
    gs.setStandardErrorFile(QProcess::nullDevice());
    // Whatever the PostScript asks for, no file it writes grows past the
    // largest picture.
    gs.setChildProcessModifier([] {
      const struct rlimit limit{kOutputLimit, kOutputLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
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
