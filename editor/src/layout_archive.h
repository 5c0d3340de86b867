// The layout archive: one page block per used page slot (a 24-byte version
// signature, the context image, the page image, for the base page its
// thumbnail, the page's items, -1), followed by the client-item section.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive_stream.h"
#include "engine_records.h"

constexpr size_t kSignatureSize = 24;
// The version signatures: the text, a line feed and 0x1A, no zero.
extern const std::string_view kSignatureV1;
extern const std::string_view kSignatureV2;
extern const std::string_view kSignatureV3;

// Writes one page block per used slot in slot order (the page count set to
// the number of used slots, every page switched to the select tool), under
// the wait cursor. 0 without a context or at the first block that fails.
int32_t WriteLayout(LayoutContext* context, ArchiveWriter& out);

// Reads the page blocks into a new context for the window: pages land in
// consecutive slots from 0, the last read is current, nothing selected, the
// printable rectangle empty. After the first block, as many more as its page
// count says (none for a count of 1); a count below 1 reads further blocks
// as long as a signature follows. A later block that fails is dropped and
// ends the reading; so does running out of page slots. nullptr when the
// first block fails.
LayoutContext* ReadLayout(Handle32 window, ArchiveReader& in);
// Where and why the reading of page blocks stopped early.
struct LayoutReadStop {
  int page = 0;        // the block that failed, counted from 1 in file order; 0 when none did
  std::string reason;  // UTF-8, for the user
};
// ReadLayout that also tells whether every block the count announced was
// read (the archive then stands at the client-item section) and, when not,
// which block stopped the reading and why.
LayoutContext* ReadLayoutBlocks(Handle32 window, ArchiveReader& in, bool* allRead, LayoutReadStop* stop = nullptr);

// Frees a context the reader made (without touching the engine's drop
// window, which a reader's context never registered).
void DiscardReadLayout(LayoutContext* context);
