// A module shaped like a deliverable that exports "FormatString" (as the
// dialogs libraries must) and reads pictures through the imaging control.
#include <cstring>

#include "qvn/export.h"
#include "qvn/imaging.h"

QVN_API void FormatString(char* out, const char*) {
  if (out) out[0] = 0;
}

// The imaging result of loading the file (0 when it loaded) and its width.
QVN_API int ClashModLoad(const char* path, int* width) {
  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  const int rc = control.load(path);
  *width = rc == 0 ? control.bitmapWidth() : 0;
  return rc;
}
