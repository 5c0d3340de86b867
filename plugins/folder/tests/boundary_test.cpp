// Every export of snpfile.so ends anything thrown inside it at its boundary:
// each call is repeated with each of its allocations failing in turn, and no
// exception may reach the host.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "failingnew.h"
#include "fixtures.h"
#include "pluginhost.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/picsource.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"

namespace snpfile::test {
namespace {

// Each test gets its own album folder with a picture, a metafile and a damaged file, and an open
// handle to it.
class SnpfileBoundaryTest : public testing::Test {
 protected:
  void SetUp() override {
    plugin_.BindAll();
    ASSERT_NE(plugin_.so, nullptr);
    dir_ = qvn::test::MakeTempDir("album");
    WritePicture(dir_ + "/B.jpg", 300, 200);
    WriteMetafile(dir_ + "/meta.wmf", 300, 200);
    WriteDamaged(dir_ + "/damaged.jpg");
    // SetupCam stores the folder for album 1 and OpenCam then loads it from there, so the two
    // calls must keep this order. The expected 1 is IDOK.
    const std::string text = MakeSetupText(MakeRootOption(dir_), "Album");
    ASSERT_EQ(plugin_.SetupCam(0, 1, text.c_str()), 1);
    handle_ = plugin_.OpenCam(0, 1, nullptr, nullptr);
    ASSERT_NE(handle_, 0u);
  }
  void TearDown() override { plugin_.CloseCam(0, handle_); }

  Plugin plugin_;
  std::string dir_;
  uint32_t handle_ = 0;
};

TEST_F(SnpfileBoundaryTest, PictureEntries) {
  // Room for a thumbnail of 64 x 64 at 24 bits: 12288 bytes of pixels and 2048 more, 14336 in all.
  std::vector<uint8_t> buffer(64 * 64 * 3 + 2048);
  uint32_t size = 0;
  // The last argument lists the results a run may end with: success, or the error codes that a
  // failed allocation may turn into. The lambda runs many times, so it sets its in-out values
  // afresh.
  qvn::test::ExpectBoundaryHolds<int32_t>("GetPicIdx size", [&] {
    size = 0;
    return plugin_.GetPicIdx(0, handle_, "\\B.jpg", &size, nullptr);
  }, {CAM_OK, CAM_ERR_READ, CAM_ERR_FAIL});
  qvn::test::ExpectBoundaryHolds<int32_t>("GetPicIdx", [&] {
    size = static_cast<uint32_t>(buffer.size());
    return plugin_.GetPicIdx(0, handle_, "\\B.jpg", &size, buffer.data());
  }, {CAM_OK, CAM_ERR_READ, CAM_ERR_FAIL});
  // Each run frees the DIB it received, or the repetitions would pile them up. The handle is
  // reduced to 0 or 1 because its value can differ from run to run.
  qvn::test::ExpectBoundaryHolds<uint32_t>("GetBmpIdx", [&] {
    const uint32_t dib = plugin_.GetBmpIdx(0, handle_, "\\B.jpg");
    if (dib) GlobalFree(dib);
    return dib ? 1u : 0u;
  }, {0u, 1u});
  qvn::test::ExpectBoundaryHolds<uint32_t>("GetBmpData", [&] {
    PicInfo rec{};
    rec.size = kPicInfoSize;
    const uint32_t dib = plugin_.GetBmpData(0, handle_, "\\meta.wmf", &rec);
    if (dib) GlobalFree(dib);
    return dib ? 1u : 0u;
  }, {0u, 1u});
  // Four bytes for each of the 300 x 200 pixels and 4096 more make 244096 bytes, ample for the
  // JPEG file.
  std::vector<uint8_t> whole(300 * 200 * 4 + 4096);
  qvn::test::ExpectBoundaryHolds<int32_t>("GetPicData", [&] {
    uint32_t length = static_cast<uint32_t>(whole.size());
    return plugin_.GetPicData(0, handle_, "\\B.jpg", &length, whole.data(), nullptr);
  }, {CAM_OK, CAM_ERR_PARAM, CAM_ERR_FAIL});
  qvn::test::ExpectBoundaryHolds<int32_t>("GetPicSize", [&] {
    uint32_t bytes = 0;
    return plugin_.GetPicSize(0, handle_, "\\B.jpg", &bytes);
  }, {CAM_OK, CAM_ERR_FAIL, -3, -2});
}

TEST_F(SnpfileBoundaryTest, AlbumEntries) {
  PicInfo records[4];
  qvn::test::ExpectBoundaryHolds<int32_t>("GetPicInfo", [&] {
    // A run that was cut short may leave half-filled records, so they are cleared and the size is
    // set again, without which GetPicInfo answers CAM_ERR_PARAM.
    std::memset(records, 0, sizeof records);
    records[0].size = kPicInfoSize;
    int16_t count = 4;
    return plugin_.GetPicInfo(0, handle_, 0, &count, "", records);
  }, {CAM_OK, CAM_ERR_NOTFOUND, CAM_ERR_FAIL});
  qvn::test::ExpectBoundaryHolds<int32_t>("GetCamInfo", [&] {
    CamInfo info{};
    info.size = kCamInfoSize;
    return plugin_.GetCamInfo(0, handle_, &info);
  }, {0, 1});
  qvn::test::ExpectBoundaryHolds<uint32_t>("OpenCam", [&] {
    const uint32_t h = plugin_.OpenCam(0, 1, "/title:T", nullptr);
    if (h) plugin_.CloseCam(0, h);
    return h ? 1u : 0u;
  }, {0u, 1u});
  const std::string text = MakeSetupText(MakeRootOption(dir_), "Again");
  // The results 1 and 2 are IDOK and IDCANCEL; a failure inside must come out as a cancel.
  qvn::test::ExpectBoundaryHolds<int32_t>("SetupCam", [&] { return plugin_.SetupCam(0, 1, text.c_str()); }, {1, 2});
  // Made once, outside the lambda, and passed to every run: AddBmpData leaves the DIB to its
  // caller, who frees it afterwards.
  const uint32_t dib = qvn::CreateDib(8, 8, 24);
  qvn::test::ExpectBoundaryHolds<int32_t>("AddBmpData", [&] {
    // The name buffer can be written by the call, so each run starts with a fresh one.
    char name[kAddBmpNameBytes] = "\\added.bmp";
    return plugin_.AddBmpData(0, handle_, name, dib, nullptr);
  }, {0, CAM_ERR_PARAM, CAM_ERR_FAIL, -2, -3, -8});
  GlobalFree(dib);
  // The file does not exist, so even an undisturbed run fails at lstat, and CAM_OK is not among
  // the allowed results.
  qvn::test::ExpectBoundaryHolds<int32_t>("DeletePicData", [&] { return plugin_.DeletePicData(0, handle_, "\\nothing.jpg"); },
                 {CAM_ERR_FAIL, CAM_ERR_PARAM});
}

}  // namespace
}  // namespace snpfile::test
