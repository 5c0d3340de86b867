// The one picture loader of the library: camera files through the camera
// maker's converter, metafiles at 8 bits and shrunk when large, raw FAX
// files through the question form, anything else as stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {
class ImagingControl;
}

// control: the address of a variable holding one of the library's imaging
// controls; fileName: CP932. 1 loaded, 0 failed (after the failure message).
QVN_API int32_t ImgLoad(qvn::ImagingControl** control, const char* fileName);

namespace qvn::dialogs {

// Largest path the camera conversion passes on (its 256-byte buffers).
constexpr size_t kConvPathMax = 255;

// The upper-cased extension of a path, with its dot ("" when none).
std::string UpperExtension(std::string_view pathSjis);
// The path made absolute against the current directory (CP932).
std::string FullPathSjis(std::string_view pathSjis);

// The failure message of a load: the path, CR LF and the reason.
void ReportLoadFailure(std::string_view fullPathSjis);

// Deletes the question form (the module's detach hook).
void ForgetQuestionForm();

}  // namespace qvn::dialogs
