// Loads the GraphicsMagick codec module beside this library, once.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "codec.h"
#include "qvn/system/paths.h"

namespace qvn::img {

Codec* MagickCodec() {
  // A static local's initializer runs once even when first calls are concurrent, and a null result
  // is kept as well, so a failed load is not tried again.
  static Codec* const codec = []() -> Codec* {
    const std::string path =
        JoinPath(ModuleFolderOf(reinterpret_cast<const void*>(&MagickCodec)), "qvnmagick.so");
    // RTLD_NODELETE keeps the codec's code mapped for the life of the process.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
      std::fprintf(stderr, "imaging: %s\n", dlerror());
      return nullptr;
    }
    auto entry = reinterpret_cast<Codec* (*)()>(dlsym(module, QVN_MAGICK_CODEC_ENTRY));
    return entry ? entry() : nullptr;
  }();
  return codec;
}

}  // namespace qvn::img
