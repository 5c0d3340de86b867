// The one export macro of the project: every symbol that crosses a module
// boundary (a deliverable's exports, the platform library's interface) carries
// it; everything else stays hidden.
#pragma once

#define QVN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define QVN_EXTERN_C extern "C"
#else
#define QVN_EXTERN_C
#endif

// An exported C function of a deliverable.
#define QVN_API QVN_EXTERN_C QVN_EXPORT

#ifdef __cplusplus
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are stored little-endian as they are in memory");
#endif
