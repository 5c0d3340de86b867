/*
 * Enumerates the screen's font faces into one global block of fixed 32-byte names and uses that
 * list to repair the faces of loaded text items. FontListBuild must run before the entries or the
 * repair are of use; until then the count is 0 and no face matches. FindFontFace does not use the
 * list: it asks the given device context directly, so it also works before the list is built.
 */
#include "font_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "item_list.h"
#include "item_templates.h"
#include "qvn/gdi/fonts.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"

namespace {

constexpr uint32_t kFaceBytes = 32;

// The list: one global block of 32-byte names, and its count.
Handle32 g_fontList = 0;
int32_t g_fontCount = 0;

struct Gathered {
  std::string names;  // 32 bytes a face
  int32_t count = 0;
};

// Enumeration callback. The name is copied into a zeroed 32-byte buffer and appended whole, so
// names stays exactly 32 x count bytes long and an entry can be found by multiplication.
int32_t GatherFace(const qvn::LOGFONTA* lf, const qvn::TEXTMETRICA*, uint32_t, intptr_t out) {
  auto* g = reinterpret_cast<Gathered*>(out);
  char entry[kFaceBytes] = {};
  qvn::CopyToField(entry, sizeof entry, qvn::FieldText(lf->lfFaceName, sizeof lf->lfFaceName));
  g->names.append(entry, sizeof entry);
  ++g->count;
  // Nonzero keeps the enumeration going to the next face.
  return 1;
}

struct Found {
  qvn::LOGFONTA font{};
  bool any = false;
};

int32_t TakeFirstFace(const qvn::LOGFONTA* lf, const qvn::TEXTMETRICA*, uint32_t, intptr_t out) {
  auto* f = reinterpret_cast<Found*>(out);
  f->font = *lf;
  f->any = true;
  // Zero ends the enumeration, so the first font reported is the one kept.
  return 0;
}

// Leaves *font untouched when nothing is reported, which lets FindFontFace try one candidate after
// another on the same output.
bool FaceReported(Handle32 dc, const std::string& face, qvn::LOGFONTA* font) {
  if (face.empty()) return false;
  Found f;
  qvn::EnumFontsA(dc, face.c_str(), TakeFirstFace, reinterpret_cast<intptr_t>(&f));
  if (f.any) *font = f.font;
  return f.any;
}

bool Listed(const char* face) {
  const std::string name = qvn::FieldText(face, kFaceBytes);
  for (int32_t i = 0; i < g_fontCount; ++i) {
    const char* e = FontListEntry(i);
    // Vertical forms and the system's private faces never count as a match.
    if (e[0] == '#' || e[0] == '$' || e[0] == '&' || e[0] == '@') continue;
    if (name == e) return true;
  }
  return false;
}

}  // namespace

// Gathers into a string first because the number of faces is known only when the enumeration ends.
int32_t FontListBuild() {
  if (g_fontList) return 1;
  const uint32_t dc = qvn::CreateCompatibleDC(0);
  Gathered g;
  qvn::EnumFontsA(dc, nullptr, GatherFace, reinterpret_cast<intptr_t>(&g));
  qvn::DeleteDC(dc);
  // At least one byte is asked for, so a screen without faces still yields a block and counts as
  // listed. If no block is had, the globals stay 0 and a later call tries again.
  const Handle32 block = GlobalAlloc(0x0042, static_cast<uint32_t>(std::max<size_t>(g.names.size(), 1)));
  if (!block) return 0;
  if (void* p = GlobalLock(block)) {
    if (!g.names.empty()) std::memcpy(p, g.names.data(), g.names.size());
    GlobalUnlock(block);
  }
  g_fontList = block;
  g_fontCount = g.count;
  return 1;
}

void FontListFree() {
  if (g_fontList) GlobalFree(g_fontList);
  g_fontList = 0;
  g_fontCount = 0;
}

int32_t FontListCount() { return g_fontCount; }

// The pointer leads into the global block, so it holds only until FontListFree. Index 2 of 3 faces
// gives byte offset 64; index 3 gives nullptr.
const char* FontListEntry(int32_t index) {
  if (!g_fontList || index < 0 || index >= g_fontCount) return nullptr;
  // The block stays where it is: the platform's blocks never move.
  auto* base = static_cast<const char*>(GlobalLock(g_fontList));
  GlobalUnlock(g_fontList);
  return base ? base + size_t(index) * kFaceBytes : nullptr;
}

// A one-byte name has its terminator as second byte, which falls below 0x40 and gives 0.
int32_t IsDbcsFaceName(const char* face) {
  if (!face || !qvn::IsImgByte(face[0])) return 0;
  const auto trail = static_cast<uint8_t>(face[1]);
  return trail >= 0x40 && trail <= 0xFC && trail != 0x7F ? 1 : 0;
}

int32_t FindFontFace(Handle32 dc, const char* face, qvn::LOGFONTA* font) {
  if (!font) return 0;
  const std::string wanted = face ? qvn::FieldText(face, kFaceBytes) : std::string();
  const std::string at = !wanted.empty() && wanted[0] == '@' ? "@" : "";
  const std::string templateFace =
      ItemTemplates.text ? qvn::FieldText(ItemTemplates.text->faceName, sizeof ItemTemplates.text->faceName)
                         : std::string();
  // Empty candidates are refused by FaceReported, so a null face or a missing template just moves
  // the search on.
  for (const std::string& candidate :
       {wanted, at + qvn::Sj("ＭＳ 明朝"), at + qvn::Sj("ＭＳ ゴシック"), templateFace})
    if (FaceReported(dc, candidate, font)) return 1;
  *font = qvn::LOGFONTA{};
  qvn::CopyToField(font->lfFaceName, sizeof font->lfFaceName, wanted);
  return 0;
}

void ItemListRepairFonts(ItemNode* list) {
  const TextItem* tmpl = ItemTemplates.text;
  for (ItemNode* node = list; node; node = ListNext(node)) {
    ItemHeader* item = ListItem(node);
    if (!item || item->kind != kItemText) continue;
    auto* text = reinterpret_cast<TextItem*>(item);
    if (Listed(text->faceName)) continue;
    // With no listed template face, the item keeps the name it was loaded with.
    if (tmpl && Listed(tmpl->faceName)) std::memcpy(text->faceName, tmpl->faceName, sizeof text->faceName);
  }
}
