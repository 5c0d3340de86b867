// libjpeg errors without messages and without ending the process: a failing
// call jumps back to the caller's setjmp on `jump`.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h wants size_t and FILE declared before it.
#include <jpeglib.h>

namespace qvn::camerafile {

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// The error manager to put into a codec's `err` field.
inline jpeg_error_mgr* SilentJpegErrors(JpegErrors& e) {
  jpeg_error_mgr* m = jpeg_std_error(&e.base);
  m->error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); };
  m->output_message = [](j_common_ptr) {};
  return m;
}

}  // namespace qvn::camerafile
