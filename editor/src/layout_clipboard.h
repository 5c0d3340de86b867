// The editor's private clipboard format "ﾃｯｻﾘｰ32": the selected items of the
// current page in their archive forms, -1, and the document's client items.
// No signature, no context or page image. Its registered number is the
// engine's PrivateClipboardFormat (edit_clipboard.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine_records.h"

// The private format's bytes for the context's current page; nullopt when
// an item's form fails.
std::optional<std::string> WriteClipboardArchive(LayoutContext* context);
// Reads the bytes and appends the items, selected, after the last item of
// the current page (in front of everything). 1 done, 0 when the bytes do
// not hold up: then nothing is pasted.
int32_t ReadClipboardArchive(LayoutContext* context, std::string_view bytes);

// Adds the private format for the context's current page to what the
// clipboard holds: 1 stored, 0 not (the clipboard then lacks the format).
int32_t CopyToClipboard(LayoutContext* context);
// Pastes the clipboard's private format into the current page: 1 when done
// or when the clipboard holds none, 0 when its data cannot be read.
int32_t PasteFromClipboard(LayoutContext* context);
