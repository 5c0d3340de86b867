// A test module that carries resources: a placeable metafile (a 1-inch
// square, an empty picture) and a text.
#include <cstdint>

#include "qvn/export.h"
#include "qvn/system/module.h"

namespace {

// Placeable header (key, handle, bounds 0,0-1000,1000 at 1000 per inch,
// reserved, checksum), the metafile header and the end record.
constexpr uint16_t kChecksum = 0xCDD7 ^ 0x9AC6 ^ 1000 ^ 1000 ^ 1000;
const uint8_t kSquare[] = {
    0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0xE8, 0x03, 0xE8, 0x03, 0, 0, 0, 0,
    kChecksum & 0xFF, kChecksum >> 8,
    1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0,
    3, 0, 0, 0, 0, 0};
const char kText[] = "hello";

}  // namespace

QVN_MODULE_RESOURCES = {
    {"METAFILE", "IDR_SQUARE", kSquare, sizeof kSquare},
    {"TEXT", "greeting", kText, sizeof kText - 1},
    {nullptr, nullptr, nullptr, 0},
};
