// The effect-text settings record: the one declaration that the text-effect
// dialog of the dialogs library and the layout engine (which stores it raw
// in its effect-text items, and so in layout files) share. Packed,
// little-endian; every offset is a file format.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct TTextEffectRect {
  int32_t left, top, right, bottom;
};

struct TTextEffectRec {
  char text[1024];        // CP932, zero-terminated; lines separated by CR LF
  TTextEffectRect rect;   // the caller's (the item's device rectangle)
  char faceName[32];      // CP932, zero-terminated
  int32_t style;          // 0 regular, 1 italic (2, 3: weight 1000 too)
  int32_t fillKind;       // 0 to 8
  uint32_t fillStartColor;  // 0x00BBGGRR
  uint32_t fillEndColor;
  int32_t shadowStyle;    // 0 none, 1 to 3
  int32_t shadowOffsetX;  // percent
  int32_t shadowOffsetY;
  int32_t shadowTransformX;
  int32_t shadowTransformY;
  int32_t shadowFillKind;
  uint32_t shadowStartColor;
  uint32_t shadowEndColor;
  int32_t warpShape;      // 0 to 19
  int32_t warpAmount;     // percent
  int32_t rotation;       // degrees
  int32_t slant;          // percent
  int32_t vertical;       // 0 or 1
  int32_t unused1140;
  uint8_t blurredShadow;  // 0 or 1
  uint8_t callerFlag;     // handed to the apply procedure, cleared after it
  uint8_t unused1146[2];
};

#pragma pack(pop)

// The caller's procedure that the dialog calls after each write of the
// record: mode 1 on opening, 0 after a write; flag carries the record's
// flag byte. Result 0 fine, 1 too many characters, 2 font not convertible.
using TTextEffectApplyProc = int32_t (*)(int32_t mode, int32_t flag);

#define TEXT_EFFECT_AT(field, off) \
  static_assert(offsetof(TTextEffectRec, field) == (off), "TTextEffectRec." #field)
static_assert(sizeof(TTextEffectRect) == 16);
static_assert(sizeof(TTextEffectRec) == 1148);
TEXT_EFFECT_AT(text, 0);
TEXT_EFFECT_AT(rect, 1024);
TEXT_EFFECT_AT(faceName, 1040);
TEXT_EFFECT_AT(style, 1072);
TEXT_EFFECT_AT(fillKind, 1076);
TEXT_EFFECT_AT(fillStartColor, 1080);
TEXT_EFFECT_AT(fillEndColor, 1084);
TEXT_EFFECT_AT(shadowStyle, 1088);
TEXT_EFFECT_AT(shadowOffsetX, 1092);
TEXT_EFFECT_AT(shadowOffsetY, 1096);
TEXT_EFFECT_AT(shadowTransformX, 1100);
TEXT_EFFECT_AT(shadowTransformY, 1104);
TEXT_EFFECT_AT(shadowFillKind, 1108);
TEXT_EFFECT_AT(shadowStartColor, 1112);
TEXT_EFFECT_AT(shadowEndColor, 1116);
TEXT_EFFECT_AT(warpShape, 1120);
TEXT_EFFECT_AT(warpAmount, 1124);
TEXT_EFFECT_AT(rotation, 1128);
TEXT_EFFECT_AT(slant, 1132);
TEXT_EFFECT_AT(vertical, 1136);
TEXT_EFFECT_AT(unused1140, 1140);
TEXT_EFFECT_AT(blurredShadow, 1144);
TEXT_EFFECT_AT(callerFlag, 1145);
TEXT_EFFECT_AT(unused1146, 1146);
#undef TEXT_EFFECT_AT
