// The OLE 1 client library's calling interface ("olecli32.dll", here the
// module olecli32.so), as the layout engine binds it function by function.
// Pointers are native; device contexts and rectangles are the platform's.
#pragma once

#include <cstdint>

extern "C" {

using OLESTATUS = int32_t;
constexpr OLESTATUS OLE_OK = 0;
constexpr OLESTATUS OLE_WAIT_FOR_RELEASE = 1;
constexpr OLESTATUS OLE_BUSY = 2;
constexpr OLESTATUS OLE_ERROR_MEMORY = 4;
constexpr OLESTATUS OLE_ERROR_STREAM = 5;
constexpr OLESTATUS OLE_ERROR_STATIC = 6;
constexpr OLESTATUS OLE_ERROR_DRAW = 8;
constexpr OLESTATUS OLE_ERROR_OBJECT = 13;
constexpr OLESTATUS OLE_ERROR_PROTOCOL = 15;
constexpr OLESTATUS OLE_ERROR_HANDLE = 18;
constexpr OLESTATUS OLE_ERROR_GENERIC = 19;
constexpr OLESTATUS OLE_ERROR_NAME = 29;

// Object types (OleQueryType).
constexpr int32_t OT_LINK = 1;
constexpr int32_t OT_EMBEDDED = 2;
constexpr int32_t OT_STATIC = 3;

struct OLESTREAM;
struct OLESTREAMVTBL {
  // Each moves up to count bytes and answers how many it moved.
  uint32_t (*Get)(OLESTREAM* stream, void* buffer, uint32_t count);
  uint32_t (*Put)(OLESTREAM* stream, const void* buffer, uint32_t count);
};
struct OLESTREAM {
  OLESTREAMVTBL* lpstbl;
};

struct OLEOBJECT;  // the library's own
struct OLECLIENT;
struct OLECLIENTVTBL {
  int32_t (*CallBack)(OLECLIENT* client, int32_t notification, OLEOBJECT* object);
};
struct OLECLIENT {
  OLECLIENTVTBL* lpvtbl;
};

using LHCLIENTDOC = uint32_t;

// A rectangle in the device context's logical units.
struct OLERECT {
  int32_t left, top, right, bottom;
};

// The nine functions the engine calls.
using PFN_OleClone = OLESTATUS (*)(OLEOBJECT* object, OLECLIENT* client, LHCLIENTDOC doc, const char* name,
                                   OLEOBJECT** out);
using PFN_OleDelete = OLESTATUS (*)(OLEOBJECT* object);
using PFN_OleDraw = OLESTATUS (*)(OLEOBJECT* object, uint32_t dc, const OLERECT* bounds, const OLERECT* windowBounds,
                                  uint32_t formatDc);
using PFN_OleLoadFromStream = OLESTATUS (*)(OLESTREAM* stream, const char* protocol, OLECLIENT* client,
                                            LHCLIENTDOC doc, const char* name, OLEOBJECT** out);
using PFN_OleQueryReleaseStatus = OLESTATUS (*)(OLEOBJECT* object);
using PFN_OleQueryType = OLESTATUS (*)(OLEOBJECT* object, int32_t* type);
using PFN_OleRegisterClientDoc = OLESTATUS (*)(const char* className, const char* docName, int32_t reserved,
                                               LHCLIENTDOC* out);
using PFN_OleSaveToStream = OLESTATUS (*)(OLEOBJECT* object, OLESTREAM* stream);
using PFN_OleRevokeClientDoc = OLESTATUS (*)(LHCLIENTDOC doc);
// The other twenty are bound and never called: any signature will do.
using PFN_OleUnused = OLESTATUS (*)();

}  // extern "C"
