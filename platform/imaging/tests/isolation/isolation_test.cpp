// A host that has not loaded the picture libraries itself loads a module that
// exports "FormatString" and reads pictures through the imaging control: the
// GraphicsMagick formats must still read, so GraphicsMagick's own calls of
// its FormatString never land in the module's export.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "testenv.h"

namespace {

TEST(ImagingIsolation, GraphicsMagickFormatsReadBesideAModuleExportingFormatString) {
  const std::string gif = qvn::test::MakeTempDir("gif") + "/one.gif";
  qvn::test::WriteFile(gif, std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                        "\x21\xf9\x04\x01\x00\x00\x00\x00"
                                        "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                        43));
  void* module = dlopen((qvn::test::BinDir() + "/qvn_clashmod.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto load = reinterpret_cast<int (*)(const char*, int*)>(dlsym(module, "ClashModLoad"));
  ASSERT_NE(load, nullptr);
  int width = 0;
  EXPECT_EQ(load(gif.c_str(), &width), 0);
  EXPECT_EQ(width, 1);
}

}  // namespace
