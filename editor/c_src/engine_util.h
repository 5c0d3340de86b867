// Small helpers of the engine: the engine's one message routine, numbers
// typed with full-width digits, aspect fitting, colour depths, file-name
// extensions and the operating-system tests.
#pragma once

#include <cstdint>

#include "engine_records.h"

// Beeps with the icon's sound, then shows the box (flags | icon |
// MB_SETFOREGROUND) through the platform's modal runner. Text and caption are
// CP932. Returns the id of the button chosen.
int EngineShowMessage(Handle32 owner, const char* text, const char* caption, uint32_t flags,
                      uint32_t icon);

// The value of a number that may be written with full-width digits (CP932
// 0x82 0x4F..0x58): single-byte characters are taken as they are, a
// full-width digit as its digit, and any other double-byte character ends
// the number. At most 31 characters are looked at.
int32_t ParseWideNumber(const char* text);

// Shrinks dst to the aspect ratio of src, keeping its left and top.
void FitAspect(const Rect32& src, Rect32& dst);

// A size reduced, aspect kept, to fit within the limits: first to the
// width, then to the height (integer divisions).
void FitWithin(int64_t& w, int64_t& h, int64_t maxW, int64_t maxH);

// 1 below 4, 4 below 8, 8 below 16, 16 below 24, else 24.
int32_t RoundBitDepth(int32_t depth);

// 1 when name ends with extension, compared without ASCII case (double-byte
// aware); 0 for a null name.
int32_t HasExtension(const char* name, const char* extension);

// The system reports itself as NT; the one service pack the effect-text
// features refuse is never the one running here.
int32_t IsWindowsNt();
int32_t IsNt4Sp3();

// v + by, held to the range of a 32-bit integer (coordinates read from
// outside bytes may lie at its ends).
int32_t SaturatingAdd(int32_t v, int64_t by);
// v truncated to an integer, held to the range of a 32-bit integer (NaN
// gives 0): sizes computed from scales read from outside bytes.
int32_t SaturatingInt(double v);
