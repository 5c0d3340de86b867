// BMP files and packed DIBs as the engine reads them. Every
// reader checks the sizes a header claims against the bytes that are really
// there before it uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine_records.h"
#include "qvn/memory/dib.h"

// A packed DIB (a new moveable global block) from the BMP file open on fd:
// the 14-byte file header must be read whole and begin with "BM"; the rest
// of the file is the packed DIB, which must be valid. 0 on any failure.
uint32_t DibReadBmpFile(int fd);
// The same for a BMP image of `length` bytes at the current position of fd
// (a picture inside a layout file).
uint32_t DibReadBmp(int fd, uint32_t length);
// Opens the file, reads it with DibReadBmpFile and closes it, under the wait
// cursor.
uint32_t DibLoadFile(const std::string& nativePath);

// Header values of a valid DIB handle (0 when the handle holds none).
// Width and height come from the 32-bit fields of an info header or the
// 16-bit fields of a core header.
int32_t DibWidth(uint32_t hdib);
int32_t DibHeight(uint32_t hdib);
// biClrUsed of an info header when nonzero, else 2, 16 or 256 for 1, 4 or 8
// bits per pixel, 0 for other depths.
uint32_t DibColorCount(uint32_t hdib);
// The colour count times 4 (info header) or 3 (core header).
uint32_t DibColorTableSize(uint32_t hdib);
// Offset of the pixel bits from the start of the DIB: header size plus
// colour-table size (plus the masks after a 40-byte bit-field header).
uint32_t DibBitsOffset(uint32_t hdib);

// Zero-fills an info header and sets size 40, width, height, one plane, the
// bit count 1, 4, 8 or 24 that holds `depth`, and the image size.
void DibInitHeader(qvn::BITMAPINFOHEADER& header, int32_t width, int32_t height, int32_t depth);

// A logical palette with one entry per colour-table entry of the DIB (flags
// 0); 0 when the DIB has no colour table.
Handle32 DibCreatePalette(uint32_t hdib);
// A packed DIB (a new moveable zero-filled block) of a bitmap: an info
// header for its size and depth, its pixels as 24-bit rows. The palette is
// accepted for the true-colour devices here and changes nothing. 0 when
// the bitmap is null or its pixels cannot be had.
uint32_t DibFromBitmap(Handle32 bitmap, Handle32 palette);
// Draws the source rectangle of the DIB (counted from the top-left corner
// of the picture) into the destination rectangle: 1:1 when the sizes are
// equal, stretched otherwise. The platform's DIB calls count the source
// from the bottom line; the conversion is theirs (qvn::DibSourceTop).
// Returns the platform call's result, 0 when the DIB is not valid.
int32_t DibDraw(Handle32 dc, const Rect32& destination, uint32_t hdib, const Rect32& source);
