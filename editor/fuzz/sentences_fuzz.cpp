// The sample-sentence reader over a sentence file's bytes: every listed
// sentence stays within 1023 bytes, the digit conversion for both
// directions runs over it, and a paste of it onto a page keeps the item's
// text field terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "edit_clipboard.h"
#include "edit_commands.h"
#include "item_dispatch.h"
#include "fuzz_context.h"
#include "layout_context.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "sentences.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  // An expansion that grows the text, as a date format may.
  const auto grow = [](const std::string& s) { return s + s; };
  LayoutContext* context = FuzzLayoutContext();
  int pasted = 0;
  for (const std::string& sentence : tsly::ReadSentences(file, grow)) {
    Check(!sentence.empty() && sentence.size() <= tsly::kSentenceMax);
    for (bool vertical : {false, true}) Check(tsly::ConvertText(sentence, vertical).size() <= 2 * sentence.size());
    if (pasted++ < 4) {
      ItemHeader* item = tsly::PasteSentence(context, sentence);
      if (item && item->kind == kItemText) {
        const auto* t = reinterpret_cast<const TextItem*>(item);
        Check(qvn::FieldLength(t->text, sizeof t->text) < sizeof t->text);
      }
    }
  }
  // The page is emptied for the next input.
  LayoutSelectAll(context);
  LayoutClearSelection(context);
  return 0;
}
