// Picture files that the folder plug-in's tests make for themselves.
#pragma once

#include <string>

namespace snpfile::test {

// A picture of w x h pixels with a gradient, in the format of the extension
// of `path` (bmp, jpg, png). mono: 1 bit per pixel (bmp only).
void WritePicture(const std::string& path, int w, int h, bool mono = false);
// A placeable metafile whose frame is w x h pixels at 96 units per inch,
// holding one filled rectangle.
void WriteMetafile(const std::string& path, int w, int h);
// A file with a picture's extension and no picture in it.
void WriteDamaged(const std::string& path);

}  // namespace snpfile::test
