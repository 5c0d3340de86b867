// The paper table and the item templates: every new page or item starts as
// a copy of its template. The templates are built once (EngineInitTemplates)
// and adjusted by the shell from its profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine_records.h"

struct PaperEntry {
  const char* nameFormat;  // UTF-8 source text; filled with width and height in mm
  int32_t width;           // 0.1 mm
  int32_t height;
  int32_t paperCode;       // the printer's paper code
};
constexpr int kPaperCount = 11;
// The last entry is the free size: its width and height are the program's
// to change (the print form writes them); the others stay as they are.
constexpr int kFreePaperIndex = kPaperCount - 1;
constexpr int32_t kPaperCodeUser = 256;
extern PaperEntry PaperTable[kPaperCount];
// Sets the free entry's size (0.1 mm); sizes below 1 become 1.
void SetFreePaperSize(int32_t width, int32_t height);
// The CP932 name format of an entry (nullptr outside the table).
const char* PaperFormat(int index);
// The CP932 paper name of an entry: its format filled with the size in mm.
std::string PaperName(int index);
// The entry a page's paper name (a CP932 field of `size` bytes) selects: the
// first whose format it begins like (8 bytes, the part before the size);
// -1 for none.
int PaperIndexOfName(const char* name, size_t size);

// The ten templates (engine blocks; all null until EngineInitTemplates).
struct ItemTemplateSet {
  LayoutPage* page;
  ShapeItem* shape;
  CntrItem* cntr;
  TextItem* text;
  EffectTextItem* effectText;
  Ole1Item* ole1;
  PolylineItem* polyline;
  PolylineItem* style;  // the current drawing style of new shapes and lines
  PictureItem* picture;
  MetafileItem* metafile;
};
extern ItemTemplateSet ItemTemplates;
inline PolylineItem* StyleTemplate() { return ItemTemplates.style; }

// Builds the templates (once; later calls keep them). 1 when they are there.
int32_t EngineInitTemplates();
// 1 while the templates are built and their blocks live (after EngineFreeAll
// the set is cleared instead of left dangling).
int32_t EngineTemplatesLive();
void EngineFreeTemplates();
