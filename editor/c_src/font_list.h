// The faces of the screen, listed once at engine start-up, and the choice
// of a face that exists: text items whose face is not installed are
// repaired after loading, and drawing falls back face by face.
#pragma once

#include <cstdint>

#include "engine_records.h"
#include "qvn/gdi/gdi.h"

// Lists the screen's faces (once; later calls keep the list). 1 when the
// list is there.
int32_t FontListBuild();
void FontListFree();
// Number of faces listed (0 before FontListBuild).
int32_t FontListCount();
// The face name of an entry (32 bytes, zero-terminated); nullptr outside.
const char* FontListEntry(int32_t index);

// 1 when the face's first two bytes form a legal double-byte character.
int32_t IsDbcsFaceName(const char* face);

// The logical font of the first face the context reports of: the face;
// else "ＭＳ 明朝", else "ＭＳ ゴシック" (each as an "@" form when the face
// is one); else the text template's face. When none is there, *font is
// zero-filled with the face's name. 1 when a face was found.
int32_t FindFontFace(Handle32 dc, const char* face, qvn::LOGFONTA* font);

// Every text item of the list whose face is not listed gets the text
// template's face, when that one is listed.
void ItemListRepairFonts(ItemNode* list);
