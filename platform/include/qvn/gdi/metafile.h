// Metafiles: Windows metafiles of the old format (with or without the
// 22-byte placeable header in front) and the layer's own in-memory
// metafiles, which record what is drawn into a metafile context. Both sit
// behind one handle (a GdiObject of type OBJ_METAFILE) and play through one
// call. The player reads outside bytes: every record's size and every count
// is checked, unknown records are skipped, and a damaged size stops the
// playback cleanly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvn/gdi/dc.h"
#include "qvn/export.h"

class QImage;

namespace qvn {

constexpr uint32_t kPlaceableMetafileKey = 0x9AC6CDD7u;

// A metafile from its bits (the metafile header first, no placeable header);
// the bytes are copied. 0 when the header does not hold up.
QVN_API uint32_t SetMetaFileBitsEx(uint32_t size, const uint8_t* bits);
// Copies the bits of an old-format metafile into buffer (when it is large
// enough) and returns their size; with a null buffer only the size. 0 for a
// recorded metafile or a bad handle.
QVN_API uint32_t GetMetaFileBitsEx(uint32_t metafile, uint32_t size, void* buffer);
// A new handle for the same picture (metafiles never change, so the bytes
// are shared).
QVN_API uint32_t CopyMetaFile(uint32_t metafile, const char* fileName);
QVN_API int32_t DeleteMetaFile(uint32_t metafile);
// Plays the metafile into the context through the context's current mapping
// (callers set the window and viewport); the context's state is restored
// afterwards. 1 when played to its end, 0 for a bad handle or damaged bits.
QVN_API int32_t PlayMetaFile(uint32_t hdc, uint32_t metafile);

// A metafile context: drawing is recorded in device units of a 96-dpi
// display-like device (DT_METAFILE). CloseMetaFile ends it and returns the
// recording as a metafile handle (the context is gone).
QVN_API uint32_t CreateMetaFileDC(int32_t dpiX, int32_t dpiY);
QVN_API uint32_t CloseMetaFile(uint32_t hdc);

// The area a recorded metafile drew into (its device units); false for an
// old-format metafile or an empty recording.
QVN_EXPORT bool RecordedMetafileBounds(uint32_t metafile, DcRect* bounds);

// The metafile inside bytes read from outside (a ".wmf" file, a layout
// file, the clipboard): after a placeable header when there is one (its
// bounds at 96 per inch in *bounds, else bounds stay empty), checked against
// its own header. False when the bytes hold no whole metafile.
QVN_EXPORT bool FindMetafileBits(const void* data, size_t size, size_t* offset, size_t* length,
                                 DcRect* bounds);
// The natural size of a metafile picture in pixels at 96 dpi: the placeable
// bounds, else the window extent that its records set. False when neither.
QVN_EXPORT bool MetafilePictureSize(const void* data, size_t size, int32_t* width, int32_t* height);
// Plays metafile bytes (with or without placeable header) into rect of an
// image, the picture's extent (placeable bounds, else its window extent and
// origin) mapped onto the rectangle. Pixels it does not draw are left
// alone. False for bytes that hold no metafile or damaged records.
QVN_EXPORT bool RenderMetafile(const void* data, size_t size, QImage& target, const DcRect& rect);

}  // namespace qvn
