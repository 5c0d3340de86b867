// The plug-in's picture loader over the imaging control of its settings form.
#pragma once

#include <cstdint>
#include <string>

namespace qvn {
class ImagingControl;
}

namespace snpfile {

// The imaging control of the settings form (created with the form).
qvn::ImagingControl& Imaging();

// Reads format, size and depth of a file into the control's Info
// properties: 0 when it could, else the control's error code. The raw-FAX
// question is asked only for a ".fax" file and only when `mayAsk` (the host
// gave a window); content the control does not know is otherwise unreadable.
// Raises only what is no error of the control.
int16_t QueryPicFileInfo(qvn::ImagingControl& control, const std::string& native, bool mayAsk);

// Loads a picture into the control: camera files (extension "CAM") that the
// control cannot read are converted through the camera maker's library into
// a private temporary BMP first (320 x 240); metafiles (extension "WMF") load
// at 8 bits and shrink to a tenth when a side exceeds 400. The loader goes by
// the file's whole extension, not by the plug-in's three letters. 0 loaded;
// 1 failed, after the message box naming the file. `mayAsk` as for
// QueryPicFileInfo.
int LoadPicFile(qvn::ImagingControl& control, const std::string& native, bool mayAsk);

// A new empty temporary file "tmp<5 digits>.bmp" in the process's private
// temporary folder; its native path, or "" when none could be made.
std::string MakeTempFileName();

// True when a native path names a regular file (no fifo or device that a
// reader could block on).
bool IsRegularFile(const std::string& native);

}  // namespace snpfile
