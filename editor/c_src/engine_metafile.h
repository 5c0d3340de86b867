// Windows metafiles as the engine holds them: memory metafile handles made
// from bits with or without the placeable header, and playing one into a
// rectangle of a device context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine_records.h"

// A memory metafile from bits that may begin with the placeable header:
// then bounds receives the placeable bounds at 96 per inch and the metafile
// starts 22 bytes further; otherwise bounds is set empty. 0 when the bytes
// hold no whole metafile.
Handle32 MetafileFromPlaceable(const void* bits, size_t size, Rect32* bounds);
// MetafileFromPlaceable over the whole file; 0 when it cannot be read.
Handle32 MetafileFromFile(const std::string& nativePath, Rect32* bounds);
// MetafileFromPlaceable over the module's resource of type "METAFILE" and
// this name (module 0: the program's own); 0 when there is none.
Handle32 MetafileFromResource(uint32_t module, const char* name, Rect32* bounds);
// Plays the metafile so that the source rectangle (its natural extent; the
// destination's size when the source has no width or height) fills the
// destination, shrunk to the source's aspect first when keepAspect is
// nonzero. Playback is clipped to the device rectangle from (0, 0) to the
// destination's bottom-right corner; the context's state is restored
// afterwards. Returns the playback's result (1 played, 0 not).
int32_t PlayMetafileInRect(Handle32 dc, Handle32 metafile, const Rect32& source, const Rect32& destination,
                           int32_t keepAspect);
