/*
 * Holds the fixed list of paper sizes and one prototype record per kind of page or item, from
 * which new ones are copied. EngineInitTemplates builds the prototypes and notes the engine id of
 * each block beside its pointer; EngineTemplatesLive later compares the two to tell whether the
 * pointers may still be used. The paper functions turn a table index into a CP932 name and a
 * stored name back into an index, and entry 0 also supplies the paper of the page prototype.
 */
#include "item_templates.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "engine_memory.h"
#include "matrix.h"
#include "qvn/text/text.h"

// Each format has exactly eight CP932 bytes before its parenthesis, and PaperIndexOfName compares
// just those, so they must differ between entries. Both numbers are %d, filled with width first
// and height second.
PaperEntry PaperTable[kPaperCount] = {
    {"はがき縦(%d×%dmm)", 1000, 1480, 43},
    {"はがき横(%d×%dmm)", 1480, 1000, 43},
    {" Ａ４縦 (%d×%dmm)", 2100, 2970, 9},
    {" Ａ４横 (%d×%dmm)", 2970, 2100, 9},
    {" Ｂ５縦 (%d×%dmm)", 1820, 2570, 13},
    {" Ｂ５横 (%d×%dmm)", 2570, 1820, 13},
    {" Ａ５縦 (%d×%dmm)", 1480, 2100, 11},
    {" Ａ５横 (%d×%dmm)", 2100, 1480, 11},
    {" レター (%d×%dmm:8.5×11inch)", 2160, 2790, 1},
    {"リーガル(%d×%dmm:8.5×14inch)", 2160, 3560, 5},
    {" フリー (%d×%dmm)", 550, 910, 256},
};

void SetFreePaperSize(int32_t width, int32_t height) {
  PaperTable[kFreePaperIndex].width = width < 1 ? 1 : width;
  PaperTable[kFreePaperIndex].height = height < 1 ? 1 : height;
}

ItemTemplateSet ItemTemplates{};

namespace {
// The ids the templates were made with: a set whose blocks were freed behind
// its back (EngineFreeAll at exit) is known to be gone, never used stale.
EngineId g_templateIds[10];

// This order ties each pointer to its place in g_templateIds, so a new member must be added here
// and the count of ten raised everywhere.
std::array<void*, 10> TemplateSlots(const ItemTemplateSet& t) {
  return {t.page, t.shape, t.cntr, t.text, t.effectText, t.ole1, t.polyline, t.style, t.picture,
          t.metafile};
}
}  // namespace

int32_t EngineTemplatesLive() {
  const auto slots = TemplateSlots(ItemTemplates);
  for (int i = 0; i < 10; ++i) {
    if (!slots[i] || EngineBlock(g_templateIds[i]) != slots[i]) {
      // One dead block makes the whole set count as gone. Only the pointers are cleared here;
      // nothing is freed.
      if (ItemTemplates.page) ItemTemplates = ItemTemplateSet{};
      return 0;
    }
  }
  return 1;
}

const char* PaperFormat(int index) {
  if (index < 0 || index >= kPaperCount) return nullptr;
  return qvn::Sj(PaperTable[index].nameFormat);
}

std::string PaperName(int index) {
  const char* format = PaperFormat(index);
  if (!format) return {};
  // CP932 trail bytes never fall on '%', so the format works on the bytes.
  char buf[128];
  // Whole millimetres come from integer division: 1000 and 1480 give 100×148, and a remainder
  // under 1 mm is dropped.
  std::snprintf(buf, sizeof buf, format, PaperTable[index].width / 10, PaperTable[index].height / 10);
  return buf;
}

int PaperIndexOfName(const char* name, size_t size) {
  if (!name) return -1;
  // The cap keeps the comparison inside a field shorter than eight bytes.
  const size_t compared = std::min<size_t>(size, 8);
  for (int i = 0; i < kPaperCount && PaperFormat(i); ++i)
    if (std::strncmp(PaperFormat(i), name, compared) == 0) return i;
  return -1;
}

namespace {

// The style fields shared by the shape and polyline templates.
template <class T>
void DefaultStyle(T& r) {
  r.lineWidth = 0;
  r.fillPattern = 6;  // solid
  r.lineType = 0;
  r.lineColor = 0x000000;
  r.fillColor = 0xFFFFFF;
  r.flags = 0;
}

void FillPageTemplate(LayoutPage& page) {
  Matrix3 m = MatIdentity();
  MatTranslate(m, 10.0, 10.0);
  Matrix3 inv;
  // The inverse is stored with the matrix, so code that changes one must recompute the other.
  MatInvert(m, inv);
  page.header.matrix = m;
  page.header.inverse = inv;
  // The name field of the template holds the format each new page fills.
  qvn::CopyToField(page.name, sizeof page.name, qvn::Sj("新規ﾍﾟｰｼﾞ(%y/%m/%d %H:%M 作成)"));
  qvn::CopyToField(page.paperName, sizeof page.paperName, PaperName(0));
  page.paperWidth = PaperTable[0].width;
  page.paperHeight = PaperTable[0].height;
}

}  // namespace

int32_t EngineInitTemplates() {
  ItemTemplateSet& t = ItemTemplates;
  if (EngineTemplatesLive()) return 1;
  EngineFreeTemplates();
  // The set is built in a local, so a failed allocation leaves ItemTemplates empty instead of half
  // filled.
  ItemTemplateSet n{};
  n.page = EngineNew<LayoutPage>();
  n.shape = EngineNew<ShapeItem>();
  n.cntr = EngineNew<CntrItem>();
  n.text = EngineNew<TextItem>();
  n.effectText = EngineNew<EffectTextItem>();
  n.ole1 = EngineNew<Ole1Item>();
  n.polyline = EngineNew<PolylineItem>();
  n.style = EngineNew<PolylineItem>();
  n.picture = EngineNew<PictureItem>();
  n.metafile = EngineNew<MetafileItem>();
  if (!n.page || !n.shape || !n.cntr || !n.text || !n.effectText || !n.ole1 || !n.polyline ||
      !n.style || !n.picture || !n.metafile) {
    for (void* p : TemplateSlots(n)) EngineFree(p);
    return 0;
  }
  FillPageTemplate(*n.page);
  DefaultStyle(*n.shape);
  DefaultStyle(*n.polyline);
  n.text->textColor = 0x000000;
  n.text->backColor = 0xFFFFFF;
  n.text->pointSize = 0;
  n.text->aux1244 = 100;
  n.text->aux1256 = 100;
  n.text->aux1260 = 120;
  // Vertical writing is the only flag set at first; TextItemSetRect decides it anew on first
  // placement.
  n.text->flags = kTextVertical;
  n.effectText->effect.fillStartColor = 0x000000;
  n.effectText->effect.shadowStartColor = 0xFFFFFF;
  n.effectText->effect.shadowOffsetX = 5;
  n.effectText->effect.shadowOffsetY = 5;
  n.effectText->effect.shadowTransformX = 10;
  n.effectText->effect.shadowTransformY = 10;
  *n.style = *n.polyline;
  // EngineTemplatesLive answers 1 only after both the pointers and the ids below are stored.
  t = n;
  const auto slots = TemplateSlots(t);
  for (int i = 0; i < 10; ++i) g_templateIds[i] = EngineIdOf(slots[i]);
  return 1;
}

void EngineFreeTemplates() {
  // Only blocks that are still the templates' own are freed.
  const auto slots = TemplateSlots(ItemTemplates);
  for (int i = 0; i < 10; ++i) {
    if (slots[i] && EngineBlock(g_templateIds[i]) == slots[i]) EngineFree(slots[i]);
    g_templateIds[i] = 0;
  }
  // With the pointers cleared, a second call finds only null slots and frees nothing.
  ItemTemplates = ItemTemplateSet{};
}
