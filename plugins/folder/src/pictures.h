// Picture work of the folder plug-in through the imaging control: listing
// format checks, thumbnails, whole pictures, picture sizes and storing added
// pictures. Paths are native and already confined to the album folder; `ext`
// is the plug-in's extension of the entry (NameExtension); `mayAsk`: the host
// gave a window, so the raw-FAX question may be asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "camblock.h"
#include "qvn/picsource.h"

namespace snpfile {

// The format text of a listed file when the album checks formats; nullopt
// drops the entry. Sets `abort` when the imaging control raised an error,
// which ends the listing.
std::optional<std::string> CheckedFormatText(const std::string& native, const std::string& ext, bool mayAsk,
                                             bool& abort);

uint32_t ThumbnailDib(const CamBlock& block, const std::string& native, const std::string& ext, bool mayAsk);
int32_t ThumbnailBytes(const CamBlock& block, const std::string& native, const std::string& ext, bool mayAsk,
                       uint32_t* size, void* buffer);
uint32_t PictureDib(const std::string& native, const std::string& ext, bool mayAsk, qvn::cam::PicInfo* rec);
int32_t PictureBytes(const std::string& native, bool mayAsk, uint32_t* length, void* buffer,
                     qvn::cam::PicDataInfo* info);
int32_t PictureSize(const std::string& native, bool mayAsk, uint32_t* size);
// Saves a DIB as a Windows BMP file (16 bits); 0 saved, else the control's code.
int32_t StorePicture(const std::string& native, uint32_t dib);

}  // namespace snpfile
