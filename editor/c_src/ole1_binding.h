// The OLE 1 client binding of the engine: the client library bound by name
// on first use, the wrappers every OLE 1 call goes through, the bounded
// release wait, object names, and the engine's side of kind-10 items
// (initialising, loading, saving, cloning and releasing their objects).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine_records.h"
#include "records/ole1_client.h"

// Binds the library on the first call only; later calls do nothing.
void LoadOleClient();
// Each binds first, then calls the library; a function the library lacks
// answers OLE_ERROR_GENERIC without being called.
OLESTATUS CallOleClone(OLEOBJECT* object, OLECLIENT* client, LHCLIENTDOC doc, const char* name, OLEOBJECT** out);
OLESTATUS CallOleDelete(OLEOBJECT* object);
OLESTATUS CallOleDraw(OLEOBJECT* object, Handle32 dc, const OLERECT* bounds, const OLERECT* windowBounds,
                      Handle32 formatDc);
OLESTATUS CallOleLoadFromStream(OLESTREAM* stream, const char* protocol, OLECLIENT* client, LHCLIENTDOC doc,
                                const char* name, OLEOBJECT** out);
OLESTATUS CallOleQueryReleaseStatus(OLEOBJECT* object);
OLESTATUS CallOleQueryType(OLEOBJECT* object, int32_t* type);
OLESTATUS CallOleRegisterClientDoc(const char* className, const char* docName, int32_t reserved, LHCLIENTDOC* out);
OLESTATUS CallOleSaveToStream(OLEOBJECT* object, OLESTREAM* stream);
OLESTATUS CallOleRevokeClientDoc(LHCLIENTDOC doc);

// How long the release wait lets an object stay busy before it gives up.
constexpr int kOle1ReleaseWaitMs = 2000;
// Waits while the object is busy (events are handled meanwhile, at most
// kOle1ReleaseWaitMs): 1 when the status then is OLE_OK, else 0 (*status,
// when given, gets the final status).
int32_t Ole1WaitRelease(OLESTATUS status, OLEOBJECT* object, OLESTATUS* finalStatus = nullptr);

// "Tessaly#" and the run's counter in at least three digits, cut to the
// 14-byte name field; the counter then counts up.
void Ole1NextObjectName(char name[14]);

// The object behind a record's object handle (nullptr for none).
OLEOBJECT* Ole1Object(Handle32 handle);

// A stream for the library: the get and put operations of the caller, with
// every byte handed out by get also recorded (the object's bytes when the
// library could not load it).
struct Ole1EngineStream {
  OLESTREAM stream;
  std::function<uint32_t(void*, uint32_t)> get;
  std::function<uint32_t(const void*, uint32_t)> put;
  std::string pulled;
  Ole1EngineStream();
};
// The engine's stream over an open file (chunked as ReadHuge/WriteHuge).
uint32_t Ole1StreamGet(OLESTREAM* stream, void* buffer, uint32_t count);
uint32_t Ole1StreamPut(OLESTREAM* stream, const void* buffer, uint32_t count);

// Makes a read record ready for an object: pointers and handles cleared,
// its own client document registered, its client structure, scales 100.
void Ole1ItemInit(Handle32 window, Ole1Item* item);
// Loads the object that follows the record from the stream: 1 loaded, 0
// failed. A failure after which the library had found the object's end
// keeps those bytes with the record (keptStream), to be saved back
// unchanged; *kept tells which.
int32_t Ole1ItemLoad(Ole1EngineStream& stream, Ole1Item* item, bool* kept);
// The object (or the kept bytes) through the put operation: true when all
// of it was written.
bool Ole1ItemSave(const Ole1Item& item, Ole1EngineStream& stream);
// Releases what the record holds (object, client structure, client
// document, kept bytes); the record itself stays.
void Ole1ItemRelease(Ole1Item* item);
// True when the record is being waited on: its deletion then happens when
// the wait is over (the caller must not free it now).
bool Ole1DeleteLater(Ole1Item* item);
