// Feeds arbitrary bytes to the control's file information and to the loads
// that go with it: the header reads of every format, the EPS bounding box,
// a raw FAX file whose format and size a handler gives, and a page of a
// multi-page file. The first byte chooses the page and the FAX answer; the
// rest is the file. Every answer is a picture's size or an error code.
#include <cstdlib>
#include <string>

#include "fuzzfolder.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"

namespace {

const std::string& FilePath() {
  static const std::string path = qvn::test::MakeFuzzFolder("imaging-info") + "/picture";
  return path;
}

void WriteFile(const uint8_t* data, size_t size) {
  const int fd = open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || (size && write(fd, data, size) != static_cast<ssize_t>(size))) std::abort();
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t choice = data[0];
  qvn::test::WriteFuzzFile(FilePath(), data + 1, size - 1);
  const int16_t page = static_cast<int16_t>(choice & 3);
  const size_t globals = qvn::GlobalLiveCount();

  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  // A raw FAX file: the handler names one of the three FAX kinds and a size.
  control.setOnLoadInfo([choice](qvn::ImagingControl& c) {
    c.setLoadInfoFormat(static_cast<int16_t>(qvn::imaging_format::FaxG3_1D + (choice >> 2) % 3));
    c.setLoadInfoWidth(static_cast<float>(8 << ((choice >> 4) & 7)));
    c.setLoadInfoHeight(static_cast<float>(1 + (choice >> 5) * 37));
  });
  if (control.getFileInfo(FilePath(), page) == 0) {
    if (control.infoWidth() <= 0 || control.infoHeight() <= 0 || control.infoSizeMem() <= 0) std::abort();
  }
  control.setLoadMaxSide(choice & 0x80 ? 64 : 0);
  if (control.load(FilePath(), 0, page) == 0 && !control.hasBitmap()) std::abort();
  control.setBitmap(0);
  if (qvn::GlobalLiveCount() != globals) std::abort();
  return 0;
}
