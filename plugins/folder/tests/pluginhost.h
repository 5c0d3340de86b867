// snpfile.so as a host binds it: dlopen from the program's folder and every
// export of the picture-source contract looked up by name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "qvn/picsource.h"
#include "testenv.h"

namespace snpfile::test {

using namespace qvn::cam;

// The plug-in as a host binds it.
struct Plugin {
  // Null after a failed load; a test must check it before calling any export.
  void* so = nullptr;
  // The constructor sets none of these pointers: they are indeterminate until BindAll has run.
  OpenCamFn OpenCam;
  CloseCamFn CloseCam;
  SetupCamFn SetupCam;
  GetCamInfoFn GetCamInfo;
  GetPicInfoFn GetPicInfo;
  GetPicIdxFn GetPicIdx;
  GetPicSizeFn GetPicSize;
  GetPicDataFn GetPicData;
  GetBmpDataFn GetBmpData;
  GetBmpIdxFn GetBmpIdx;
  DeletePicDataFn DeletePicData;
  MovePicDataFn MovePicData;
  CopyPicDataFn CopyPicData;
  AddBmpDataFn AddBmpData;

  Plugin() {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols from serving libraries loaded later.
    so = dlopen((qvn::test::BinDir() + "/snpfile.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!so) ADD_FAILURE() << dlerror();
  }
  template <class Fn>
  Fn Bind(const char* name) {
    // The null check matters: glibc takes a null handle as RTLD_DEFAULT and would search the whole
    // program for the name.
    void* p = so ? dlsym(so, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    // The cast is unchecked, so Fn must match the export's real signature.
    return reinterpret_cast<Fn>(p);
  }
  // One absent export does not stop the rest: its pointer becomes null, a failure names it, and
  // binding goes on.
  void BindAll() {
    OpenCam = Bind<OpenCamFn>("OpenCam");
    CloseCam = Bind<CloseCamFn>("CloseCam");
    SetupCam = Bind<SetupCamFn>("SetupCam");
    GetCamInfo = Bind<GetCamInfoFn>("GetCamInfo");
    GetPicInfo = Bind<GetPicInfoFn>("GetPicInfo");
    GetPicIdx = Bind<GetPicIdxFn>("GetPicIdx");
    GetPicSize = Bind<GetPicSizeFn>("GetPicSize");
    GetPicData = Bind<GetPicDataFn>("GetPicData");
    GetBmpData = Bind<GetBmpDataFn>("GetBmpData");
    GetBmpIdx = Bind<GetBmpIdxFn>("GetBmpIdx");
    DeletePicData = Bind<DeletePicDataFn>("DeletePicData");
    MovePicData = Bind<MovePicDataFn>("MovePicData");
    CopyPicData = Bind<CopyPicDataFn>("CopyPicData");
    AddBmpData = Bind<AddBmpDataFn>("AddBmpData");
  }
};

}  // namespace snpfile::test
