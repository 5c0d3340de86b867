// Encapsulated PostScript read through the Ghostscript interpreter, run as
// a separate program on a private temporary copy with a bounded wait.
#include <sys/resource.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "codec.h"
#include "qvn/memory/dib.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;
namespace F = imaging_format;

// How long the interpreter may take, from its start, and how long we then
// wait for the killed process to go.
struct RunBounds {
  int runMs;
  int killWaitMs;
};
constexpr int kGhostscriptMs = 20000;
constexpr RunBounds kWholePictureBounds{kGhostscriptMs, 2000};
// A thumbnail is made while the user waits for the window (the browser asks
// for one picture after another): a file that keeps the interpreter busy
// longer than a small picture needs gets no thumbnail, well within two
// seconds all told. Its whole picture still has the long bound.
constexpr RunBounds kThumbnailBounds{1200, 300};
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

// The header comments are looked for in the first bytes only.
constexpr size_t kHeaderScan = 64 * 1024;

// A DOS EPS binary header points at the PostScript section.
int16_t PostScriptSection(const uint8_t** d, size_t* size) {
  const uint8_t* p = *d;
  if (*size >= 30 && p[0] == 0xC5 && p[1] == 0xD0 && p[2] == 0xD3 && p[3] == 0xC6) {
    const uint32_t off = p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24);
    const uint32_t len = p[8] | (p[9] << 8) | (p[10] << 16) | (uint32_t(p[11]) << 24);
    if (off >= *size || len > *size - off) return E::Corrupt;
    *d = p + off;
    *size = len;
  }
  return E::Ok;
}

// What is left of a deadline, for QProcess's waits (at least 1: 0 would not
// wait at all, -1 for ever).
int RemainingMs(const QDeadlineTimer& deadline) {
  return static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
}

class Eps final : public Codec {
 public:
  explicit Eps(QString gs) : gs_(std::move(gs)) {}

  // From the bounding box in the header comments, without rendering: the
  // interpreter renders the box at one pixel per point.
  int16_t Info(const uint8_t* d, size_t size, int16_t format, FileInfo* info) override {
    if (int16_t rc = PostScriptSection(&d, &size)) return rc;
    const std::string_view text(reinterpret_cast<const char*>(d), std::min(size, kHeaderScan));
    const std::string_view key("%%BoundingBox:");
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return E::Corrupt;
    const std::string line(text.substr(at + key.size(), std::min<size_t>(128, text.size() - at - key.size())));
    double x0, y0, x1, y1;
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4) return E::Corrupt;
    if (!BoxesFit(d, std::min(size, kHeaderScan))) return E::TooLarge;
    const long w = std::lround(std::fabs(x1 - x0)), h = std::lround(std::fabs(y1 - y0));
    if (w <= 0 || h <= 0) return E::Corrupt;
    info->format = format;
    info->width = static_cast<int32_t>(w);
    info->height = static_cast<int32_t>(h);
    info->bits = 24;
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t, const DecodeOptions& opt, Picture* out) override {
    if (opt.page > 1) return E::NoPage;  // only the first page is ever rendered
    if (int16_t rc = PostScriptSection(&d, &size)) return rc;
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
    // Only a thumbnail decode is told the largest side it needs.
    const RunBounds bounds = opt.maxSide > 0 ? kThumbnailBounds : kWholePictureBounds;
    const QDeadlineTimer deadline(bounds.runMs);
    if (!gs.waitForStarted(RemainingMs(deadline))) return E::Failure;
    if (!gs.waitForFinished(RemainingMs(deadline))) {
      gs.kill();
      gs.waitForFinished(bounds.killWaitMs);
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
