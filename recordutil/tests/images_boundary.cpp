// The picture file export when an allocation fails inside it: the failure
// is still the load failure, with its message, never a silent 0 from the
// export's boundary. A program of its own: it replaces operator new.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camerafile.h"
#include "camfixture.h"
#include "failingnew.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"
#include "qvnutl.h"
#include "testenv.h"

namespace {

using File2BmpFn = uint32_t (*)(char*, int32_t);

// A BMP file of w x h pixels, 24 bits.
std::vector<uint8_t> BmpFile(int32_t w, int32_t h) {
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  std::vector<uint8_t> file;
  {
    qvn::GlobalLockGuard lock(dib);
    file = qvn::DibToBmpFile(lock.data(), lock.size());
  }
  ::GlobalFree(dib);
  return file;
}

TEST(QvnUtlBoundaryTest, AFailedAllocationWhileLoadingEndsInTheLoadMessage) {
  qvn::EnsureApplication();
  auto file2Bmp = qvnutltest::Export<File2BmpFn>("U_File2Bmp");
  ASSERT_TRUE(file2Bmp);
  QWidget host;
  host.resize(200, 100);
  host.show();
  QApplication::setActiveWindow(&host);
  std::vector<qvn::MessageBoxRequest> boxes;
  qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r);
    return qvn::IDOK;
  });
  // A picture of about 1 MiB, as a bitmap file and inside a camera file:
  // the failure falls on the buffer the file is read into.
  const std::vector<uint8_t> bmp = BmpFile(600, 600);
  const std::vector<uint8_t> cam = qvn::camerafile::test::CameraFile({{qvn::camerafile::kBlockCopy, bmp}});
  const std::string dir = qvn::test::MakeTempDir("境界");
  qvn::test::WriteFile(dir + "/絵.bmp", std::string(bmp.begin(), bmp.end()));
  qvn::test::WriteFile(dir + "/絵.cam", std::string(cam.begin(), cam.end()));
  for (const char* name : {"絵.bmp", "絵.cam"}) {
    SCOPED_TRACE(name);
    char path[260] = {};
    std::strcpy(path, qvn::Utf8ToSjisLossy(dir + "/" + name).c_str());
    const uint32_t loaded = file2Bmp(path, 0);
    ASSERT_NE(loaded, 0u) << "the file loads when nothing fails";
    ::GlobalFree(loaded);
    boxes.clear();
    qvn::test::FailLargeAllocation(bmp.size() / 2);
    const uint32_t dib = file2Bmp(path, 0);
    qvn::test::FailLargeAllocation(0);
    EXPECT_EQ(dib, 0u);
    if (dib) ::GlobalFree(dib);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "エラー");
    EXPECT_EQ(boxes[0].text, "画像ﾌｧｲﾙの読み込みに失敗しました。");
    EXPECT_EQ(boxes[0].style & qvn::MB_ICONMASK, qvn::MB_ICONERROR);
  }
  qvn::SetMessageBoxHook({});
}

}  // namespace
