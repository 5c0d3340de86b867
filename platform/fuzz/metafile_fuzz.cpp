// Feeds arbitrary bytes to the metafile player: whatever the records claim,
// playing stays inside the bytes and the picture, and ends.
#include <QImage>
#include <cstdint>
#include <cstdlib>

#include "qvn/gdi/dc.h"
#include "qvn/gdi/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t offset = 0, length = 0;
  qvn::DcRect bounds;
  if (qvn::FindMetafileBits(data, size, &offset, &length, &bounds)) {
    if (offset > size || length > size - offset) std::abort();
    int32_t w = 0, h = 0;
    qvn::MetafilePictureSize(data, size, &w, &h);
    QImage img(48, 48, QImage::Format_RGB32);
    img.fill(0xFFFFFFFFu);
    qvn::RenderMetafile(data, size, img, qvn::DcRect{4, 4, 44, 44});
    if (offset == 0) {
      const uint32_t hmf = qvn::SetMetaFileBitsEx(static_cast<uint32_t>(length), data);
      const uint32_t mdc = qvn::CreateMetaFileDC(96, 96);
      qvn::PlayMetaFile(mdc, hmf);  // into a recording, too
      qvn::DeleteMetaFile(qvn::CloseMetaFile(mdc));
      qvn::DeleteMetaFile(hmf);
    }
  }
  return 0;
}
