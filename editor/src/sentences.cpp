#include "sentences.h"

#include "edit_fields.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "item_dispatch.h"
#include "item_list.h"
#include "item_text.h"
#include "layout_context.h"
#include "qvn/text/text.h"

namespace tsly {

namespace {

// The width of the character at `i` as every CP932 cut of the system sees
// it: 2 for a lead byte with a valid trail byte, else 1.
// (A field of 2 bytes holds one byte of text: a two-byte character does not
// fit into it.)
size_t CharWidth(std::string_view s, size_t i) { return qvn::FitLength(s.substr(i, 2), 2) == 0 ? 2 : 1; }

// The next piece of the file from `at`: up to and including a line feed, at
// most 78 bytes, never ending between the two bytes of a character (a piece
// always starts on a character).
std::string_view NextPiece(std::string_view file, size_t at) {
  size_t i = at;
  const size_t end = file.size();
  while (i < end && i - at < kSentencePieceMax) {
    const char c = file[i];
    if (c == '\n') return file.substr(at, i + 1 - at);
    const size_t width = CharWidth(file, i);
    if (i - at + width > kSentencePieceMax) break;
    i += width;
  }
  return file.substr(at, i - at);
}

// A line that holds nothing but its line end (at most 2 bytes).
bool IsEmptyLine(std::string_view piece) {
  if (piece.empty() || piece.size() > 2) return false;
  for (char c : piece)
    if (c != '\r' && c != '\n') return false;
  return true;
}

// Splits after each CR LF; each part keeps its line end.
std::vector<std::string_view> SplitCrLfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t crlf = text.find("\r\n", start);
    const size_t end = crlf == std::string_view::npos ? text.size() : crlf + 2;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The cut to a sentence's bytes, never leaving half a line end behind.
std::string CutSentence(std::string_view text) {
  std::string cut = CutSjis(text, kSentenceMax);
  if (cut.size() < text.size() && !cut.empty() && cut.back() == '\r') cut.pop_back();
  return cut;
}

constexpr const char* kVerticalDigits = "〇一二三四五六七八九";
constexpr const char* kHorizontalDigits = "０１２３４５６７８９";

}  // namespace

std::vector<std::string> SplitSentences(std::string_view file) {
  std::vector<std::string> sentences;
  std::string sentence;
  bool afterLineEnd = true;  // the file's start counts as the end of a line
  for (size_t at = 0; at < file.size();) {
    const std::string_view piece = NextPiece(file, at);
    at += piece.size();
    if (afterLineEnd && IsEmptyLine(piece)) {
      if (!sentence.empty()) sentences.push_back(std::move(sentence));
      sentence.clear();
    } else if (sentence.size() + piece.size() >= kSentenceMax + 1) {
      sentences.push_back(std::move(sentence));
      sentence.assign(piece);
    } else {
      sentence.append(piece);
    }
    afterLineEnd = piece.back() == '\n';
  }
  return sentences;  // what is left was never closed: not listed
}

std::string NormaliseSentence(std::string_view sentence) {
  std::string out;
  out.reserve(sentence.size() + 8);
  for (std::string_view line : SplitCrLfLines(sentence)) {
    const bool ended = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
    std::string_view body = ended ? line.substr(0, line.size() - 2) : line;
    while (body.size() > kSentenceLineMax) {
      const size_t take = qvn::FitLength(body, kSentenceLineMax + 1);
      out.append(body.substr(0, take)).append("\r\n");
      body.remove_prefix(take);
    }
    out.append(body);
    if (ended) out.append("\r\n");
  }
  return CutSentence(out);
}

std::vector<std::string> ReadSentences(std::string_view file, const SentenceExpander& expand) {
  std::vector<std::string> listed;
  for (const std::string& s : SplitSentences(file)) {
    std::string sentence = NormaliseSentence(s);
    if (expand) sentence = CutSentence(expand(sentence));
    listed.push_back(std::move(sentence));
  }
  return listed;
}

std::string ConvertLine(std::string_view line, bool vertical) {
  if (line.empty() || line[0] != '@') return std::string(line);
  const char* table = qvn::Sj(vertical ? kVerticalDigits : kHorizontalDigits);
  std::string out;
  out.reserve(line.size() * 2);
  for (size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (CharWidth(line, i) == 2) {
      out.push_back(c);
      out.push_back(line[++i]);
    } else if (c >= '0' && c <= '9') {
      out.append(table + 2 * (c - '0'), 2);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ConvertText(std::string_view text, bool vertical) {
  std::string out;
  for (std::string_view line : SplitCrLfLines(text)) out += ConvertLine(line, vertical);
  return out;
}

namespace {

// The current item while it is selected: a click on empty paper deselects
// it but leaves it current, and then it is no target any more.
ItemHeader* SelectedCurrentItem(const LayoutPage* page) {
  auto* item = EngineGet<ItemHeader>(page->currentItem);
  return item && item->selected ? item : nullptr;
}

}  // namespace

bool PasteVertical(const LayoutPage* page) {
  if (!page) return false;
  if (const auto* item = SelectedCurrentItem(page)) {
    if (item->kind == kItemText) return (reinterpret_cast<const TextItem*>(item)->flags & kTextVertical) != 0;
    if (item->kind == kItemEffectText) return reinterpret_cast<const EffectTextItem*>(item)->effect.vertical != 0;
  }
  return page->paperHeight >= page->paperWidth;
}

ItemHeader* PasteSentence(LayoutContext* context, std::string_view sentence) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page) return nullptr;
  UndoBegin(context, kUndoSampleText);
  ItemHeader* item = SelectedCurrentItem(page);
  if (item && item->kind == kItemText) {
    auto* t = reinterpret_cast<TextItem*>(item);
    qvn::CopyToField(t->text, sizeof t->text, CutSentence(ConvertText(sentence, (t->flags & kTextVertical) != 0)));
  } else if (item && item->kind == kItemEffectText) {
    auto* e = reinterpret_cast<EffectTextItem*>(item);
    qvn::CopyToField(e->effect.text, sizeof e->effect.text, CutSentence(ConvertText(sentence, e->effect.vertical != 0)));
  } else {
    const bool portrait = page->paperHeight >= page->paperWidth;
    TextItem* t = TextItemCreate(page, 0, 0);
    if (!t) return nullptr;
    qvn::CopyToField(t->text, sizeof t->text, CutSentence(ConvertText(sentence, portrait)));
    ItemNode* list = ListAppend(ListFromId(page->items), &t->header);
    if (!list || ListItem(ListLast(list)) != &t->header) {
      TextItemDelete(page, t);
      return nullptr;
    }
    page->items = ListToId(list);
    const int32_t tenths = sentence.size() < 10 ? 3 : sentence.size() < 40 ? 5 : 7;
    TextItemSetRect(context, t, 0, 0, page->paperWidth * tenths / 10, page->paperHeight * tenths / 10);
    t->flags = portrait ? (t->flags | kTextVertical) : (t->flags & ~kTextVertical);
    ItemDeselect(context, nullptr);
    item = &t->header;
  }
  ItemSelect(page, item);
  ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
  return item;
}

}  // namespace tsly
