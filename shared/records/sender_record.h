// The sender record: the one declaration that the layout editor (its
// profile sections "SenderInf1"/"SenderInf2" and its sender import) and the
// sibling programs that answer the import share. 732 bytes, packed,
// little-endian; text fields are zero-terminated CP932 in fixed fields.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct SenderRecord {
  char name[32];
  char zipCode7[20];
  char address[192];
  char coName[80];
  char belong[80];
  int32_t fPrintCoName;
  char tel[64];
  char fax[64];
  char renmei[6][32];
  int32_t print;  // whether the block is printed; kept as it comes
};
#pragma pack(pop)

static_assert(sizeof(SenderRecord) == 732);
static_assert(offsetof(SenderRecord, zipCode7) == 32 && offsetof(SenderRecord, address) == 52 &&
              offsetof(SenderRecord, coName) == 244 && offsetof(SenderRecord, belong) == 324 &&
              offsetof(SenderRecord, fPrintCoName) == 404 && offsetof(SenderRecord, tel) == 408 &&
              offsetof(SenderRecord, fax) == 472 && offsetof(SenderRecord, renmei) == 536 &&
              offsetof(SenderRecord, print) == 728);
