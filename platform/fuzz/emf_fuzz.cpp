// Feeds arbitrary bytes to the enhanced-metafile player: whatever the
// records claim, playing stays inside the bytes, the pictures and the
// object table, and ends.
#include <QImage>
#include <cstdint>
#include <string>

#include "qvn/gdi/emf.h"
#include "qvn/gdi/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvn::DcRect bounds;
  std::string description;
  qvn::EnhMetafileInfo(data, size, &bounds, &description);
  QImage img(48, 48, QImage::Format_RGB32);
  img.fill(0xFFFFFFFFu);
  const uint32_t dc = qvn::CreateImageDC(&img, 96, 96, qvn::DT_RASDISPLAY);
  qvn::PlayEnhMetafileBits(dc, data, size, qvn::DcRect{4, 4, 44, 44});
  // Through a handle and into a recording, too.
  if (const uint32_t emf = qvn::SetEnhMetaFileBits(static_cast<uint32_t>(size), data)) {
    const uint32_t rec = qvn::CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
    const qvn::DcRect r{0, 0, 30, 20};
    qvn::PlayEnhMetaFile(rec, emf, &r);
    qvn::DeleteEnhMetaFile(qvn::CloseEnhMetaFile(rec));
    qvn::DeleteEnhMetaFile(emf);
  }
  qvn::DeleteDC(dc);
  return 0;
}
