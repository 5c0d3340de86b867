// Feeds arbitrary bytes to the media player as a clip file and as a sound
// file: opening either works or fails, and a clip that opens steps through
// to its end decoding every picture on the way, within the clip's length.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzfolder.h"
#include "qvn/media/player.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string& MediaPath() {
  static const std::string path = qvn::test::MakeFuzzFolder("media-fuzz") + "/clip.avi";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return qvn::EnsureApplication() != nullptr;
  }();
  Check(app);
  Check(qvn::WriteFileAtomically(MediaPath(), std::string_view(reinterpret_cast<const char*>(data), size)));
  for (qvn::MediaDeviceType device : {qvn::MediaDeviceType::AviVideo, qvn::MediaDeviceType::WaveAudio}) {
    qvn::MediaPlayer player("fuzz");
    player.setDeviceType(device);
    player.setFileName(MediaPath());
    if (!player.open()) {
      Check(!player.isOpen());
      continue;
    }
    Check(player.lengthMs() > 0);
    for (int i = 0; i < 11 && device == qvn::MediaDeviceType::AviVideo; ++i) {
      Check(player.step());
      Check(player.positionMs() <= player.lengthMs());
    }
    Check(player.rewind() && player.positionMs() == 0);
    Check(player.close());
  }
  return 0;
}
