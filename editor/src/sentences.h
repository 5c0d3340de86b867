// Sample sentences apart from their window: reading a sentence file into
// sentences, the digit conversion for the writing direction, and pasting a
// sentence into the current page of a layout. Texts are CP932 with CR LF
// line ends; no cut or break here ever splits a double-byte character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_records.h"

namespace tsly {

constexpr int32_t kUndoSampleText = 12;
// A sentence is held to the text field of a text item (1024 bytes with its
// terminating zero).
constexpr size_t kSentenceMax = 1023;
// Lines of a sentence are broken after this many bytes.
constexpr size_t kSentenceLineMax = 256;
// The file is read in pieces of at most this many bytes.
constexpr size_t kSentencePieceMax = 78;

// The sentences of a file's bytes, in order: pieces of up to 78 bytes (a
// line, or part of a longer one) are gathered until an empty line (nothing
// but its line end) that follows a line end closes the sentence, or until
// the next piece would bring it to 1024 bytes, when it starts the next
// sentence. Text after the last closed sentence is not listed. Empty lines
// before a sentence's first text are skipped, so no sentence is empty.
std::vector<std::string> SplitSentences(std::string_view file);

// A sentence as listed: every line longer than 256 bytes (without its line
// end) broken after each 256 bytes with a CR LF, then cut to 1023 bytes.
std::string NormaliseSentence(std::string_view sentence);

// The date expansion of a sentence (FormatString of the dialogs library with
// 90 days); the result is held to 1023 bytes by the caller.
using SentenceExpander = std::function<std::string(const std::string&)>;

// SplitSentences, NormaliseSentence and the expansion, each result cut to
// 1023 bytes.
std::vector<std::string> ReadSentences(std::string_view file, const SentenceExpander& expand);

// The digit conversion: a line whose first byte is the at sign loses it and
// has its digits 0 to 9 replaced by kanji numerals (vertical) or full-width
// digits (horizontal); other lines stay unchanged. ConvertText converts each
// CR LF line of a text.
std::string ConvertLine(std::string_view line, bool vertical);
std::string ConvertText(std::string_view text, bool vertical);

// The writing direction of a paste: the current item's own when it is a text
// or effect-text item, else vertical for a portrait page (height not less
// than width).
bool PasteVertical(const LayoutPage* page);

// Pastes a sentence onto the context's current page as one undo step
// (code 12): into the current text or effect-text item while it is selected, else as a new text
// item at the page's top left sized by the sentence's length. The item ends
// selected and current. Returns it, or null when no new item could be made
// (the undo step is recorded all the same).
ItemHeader* PasteSentence(LayoutContext* context, std::string_view sentence);

}  // namespace tsly
