// Enhanced metafiles: a recorder that turns what is drawn into a metafile
// context into the records of the published enhanced-metafile format, and
// a player that draws such records into any context. The bytes are what the
// clipboard carries as CF_ENHMETAFILE (image/emf).
//
// What the recorder writes: the header (bounds, frame, reference device,
// description), a world transform of 1/16 so that coordinates keep a
// sixteenth of a device pixel, the drawing attributes (raster operation,
// background mode and colour, fill mode, brush origin, text colour and
// alignment, clip region), extended pens (cosmetic and geometric, with
// caps, joins and user dashes), solid, hatched and pattern brushes, fonts,
// paths (polygons and polylines, filled or stroked), stretched DIBs, pattern
// blits, pixels and text with its per-byte advances.
//
// The player reads outside bytes: every record's size, count and offset is
// checked against the record, pictures are bounded, unknown records are
// skipped and a damaged record stops playback cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvn/export.h"
#include "qvn/gdi/dc.h"

namespace qvn {

// Begins an enhanced metafile in memory. refDc gives the resolution (0:
// the 96-dpi display); fileName must be null (no files); frame (0.01 mm) may
// be null: the frame then follows what was drawn. description is a text of
// zero-terminated parts ended by an empty one (CP932), or null. 0 on failure.
QVN_API uint32_t CreateEnhMetaFileA(uint32_t refDc, const char* fileName, const DcRect* frame,
                                    const char* description);
// Ends the recording and returns it as an enhanced-metafile handle (the
// context is gone); 0 for a context that is no enhanced-metafile context.
QVN_API uint32_t CloseEnhMetaFile(uint32_t hdc);
// A handle over a copy of the bytes; 0 when they are no whole metafile.
QVN_API uint32_t SetEnhMetaFileBits(uint32_t size, const uint8_t* bits);
// Copies the bytes into buffer when it is large enough and returns their
// size; with a null buffer only the size. 0 for a bad handle.
QVN_API uint32_t GetEnhMetaFileBits(uint32_t metafile, uint32_t size, uint8_t* buffer);
QVN_API uint32_t CopyEnhMetaFileA(uint32_t metafile, const char* fileName);
QVN_API int32_t DeleteEnhMetaFile(uint32_t metafile);
// Plays the metafile with its frame mapped onto the logical rectangle (the
// right and bottom edges excluded); the context's state is restored
// afterwards. 1 when played to its end, 0 for a bad handle or damaged bytes.
QVN_API int32_t PlayEnhMetaFile(uint32_t hdc, uint32_t metafile, const DcRect* rect);

// The same on bytes: the player's entry for outside data.
QVN_EXPORT bool PlayEnhMetafileBits(uint32_t hdc, const void* data, size_t size, const DcRect& rect);
// The recorded device area (inclusive bounds of the header) and the
// description (CP932, parts separated by zero bytes); false for bytes that
// are no enhanced metafile.
QVN_EXPORT bool EnhMetafileInfo(const void* data, size_t size, DcRect* bounds, std::string* description);

}  // namespace qvn
