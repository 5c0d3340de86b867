// olecli32.so: stands in for the OLE 1 client library. No object server
// runs on this machine, so an object is what its stream holds: the bytes are
// kept as read, drawn from their presentation, cloned and saved back
// unchanged. An object of class "QvnBusy" stands for one whose server never
// answers: it stays busy after loading, so a client's wait must give up.
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ole1_stream.h"
#include "qvn/boundary.h"
#include "qvn/export.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/metafile.h"
#include "qvn/memory/dib.h"
#include "records/ole1_client.h"

// The offsets in parsed point into bytes, so the two have to be replaced together. Saving writes
// bytes, and drawing reads the picture out of them.
struct OLEOBJECT {
  std::string bytes;
  ole1::ParsedObject parsed;
  std::string name;
  bool neverReleased = false;
  int busyAnswers = 0;  // OLE_BUSY answers before the object is released
};

namespace {

// The objects handed out and not yet deleted. Adopt adds to the set and OleDelete takes away; the
// exported functions that take an object look it up here first.
std::set<OLEOBJECT*>& Objects() {
  static std::set<OLEOBJECT*> objects;
  return objects;
}
// Handles given out by OleRegisterClientDoc. Loading and cloning ignore their document argument,
// so revoking a document leaves objects alone.
std::set<LHCLIENTDOC>& Documents() {
  static std::set<LHCLIENTDOC> documents;
  return documents;
}
LHCLIENTDOC nextDocument = 1;

// The bytes of an object refused for its protocol, kept for the retry over
// the same stream (the stream cannot be read twice).
struct Pending {
  // There is one slot, matched by the stream's address. The next load that gets past the argument
  // and protocol checks empties it, whichever stream it reads.
  OLESTREAM* stream = nullptr;
  std::string bytes;
} pending;

// Only compares the address with the set and does not follow it, so a pointer that was already
// deleted can be asked about.
bool Live(OLEOBJECT* object) { return object && Objects().count(object); }

// Takes over a filled object and returns the raw pointer the client will hold; from here on
// OleDelete is what frees it. An embedded object gets one busy answer, links and static objects
// none.
OLEOBJECT* Adopt(std::unique_ptr<OLEOBJECT> object, const char* name) {
  object->name = name ? name : "";
  object->neverReleased = object->parsed.className == "QvnBusy";
  object->busyAnswers = object->parsed.type == OT_EMBEDDED ? 1 : 0;
  OLEOBJECT* raw = object.release();
  Objects().insert(raw);
  return raw;
}

// A bitmap presentation (the 16-bit BITMAP header, then rows of its own
// stride) as a packed top-down DIB.
std::string DibOfBitmap(const unsigned char* data, size_t size) {
  // The header takes 14 bytes: width at 2, height at 4, stride at 6, then one byte each for planes
  // and bits per pixel. The rows follow directly.
  if (size < 14) return {};
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(data[at] | data[at + 1] << 8); };
  const uint32_t width = u16(2), height = u16(4), stride = u16(6), planes = data[8], bits = data[9];
  if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) || !width || !height)
    return {};
  // Bits are rounded up to whole bytes, then to the multiple of four a DIB row needs: 3 pixels at
  // 24 bits give 9 bytes and a stride of 12.
  const uint64_t rowBytes = (uint64_t(width) * bits + 7) / 8, dibStride = (rowBytes + 3) & ~uint64_t(3);
  // The stored rows must fit in the data before anything is allocated. This also bounds the
  // result, since padding makes a row at most four times as long.
  if (stride < rowBytes || 14 + uint64_t(stride) * height > size) return {};
  const uint32_t colors = bits <= 8 ? 1u << bits : 0;
  qvn::BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = static_cast<int32_t>(width);
  // A negative height marks the rows as top-down, so they are copied in their stored order.
  h.biHeight = -static_cast<int32_t>(height);
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  std::string dib(sizeof h + colors * 4 + dibStride * height, '\0');
  std::memcpy(dib.data(), &h, sizeof h);
  for (uint32_t i = 0; i < colors; ++i) {  // no palette is stored: a grey ramp
    // With 16 colors the steps are 17 apart, from 0 to 255; with 2 they are black and white. Only
    // three bytes of each entry are set, the fourth stays zero.
    const auto grey = static_cast<char>(colors > 1 ? i * 255 / (colors - 1) : 0);
    std::memset(dib.data() + sizeof h + i * 4, grey, 3);
  }
  // Each side advances by its own stride and only the pixel bytes move. A row of 2 pixels at 1 bit
  // copies one byte, and the other three of the DIB row stay zero.
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(dib.data() + sizeof h + colors * 4 + y * dibStride, data + 14 + size_t(y) * stride, rowBytes);
  return dib;
}

bool DrawDib(uint32_t dc, const OLERECT& r, const void* dib, size_t size) {
  const std::optional<qvn::DibLayout> layout = qvn::ParseDib(dib, size);
  if (!layout) return false;
  // The source rectangle takes a positive height; the header inside dib still tells the row order.
  const int32_t height = layout->height < 0 ? -layout->height : layout->height;
  return qvn::StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, layout->width, height, dib,
                            size, qvn::DIB_RGB_COLORS, qvn::SRCCOPY) != 0;
}

// The metafile's picture mapped onto the bounds: its extent as stored (the
// metafile's own window settings take over where it makes them).
bool DrawMetafile(uint32_t dc, const OLERECT& r, const ole1::ParsedObject& p, const unsigned char* bits,
                  size_t size) {
  const uint32_t metafile = qvn::SetMetaFileBitsEx(static_cast<uint32_t>(size), bits);
  if (!metafile) return false;
  // Saved before the mapping changes, so that neither they nor what the metafile selects stays
  // behind in the caller's DC.
  const int32_t level = qvn::SaveDC(dc);
  // Must come before the extents, which GDI ignores in a fixed mapping mode such as MM_TEXT.
  qvn::SetMapMode(dc, qvn::MM_ANISOTROPIC);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  qvn::SetWindowOrgEx(dc, 0, 0, nullptr);
  // An extent of 2000 on bounds 100 wide puts 20 units on a pixel. Where none was stored, the
  // bounds' own size serves and the scale is one to one.
  qvn::SetWindowExtEx(dc, p.width > 0 ? p.width : w, p.height > 0 ? p.height : h, nullptr);
  qvn::SetViewportOrgEx(dc, r.left, r.top, nullptr);
  qvn::SetViewportExtEx(dc, w, h, nullptr);
  const int32_t played = qvn::PlayMetaFile(dc, metafile);
  if (level) qvn::RestoreDC(dc, level);
  qvn::DeleteMetaFile(metafile);
  return played != 0;
}

OLESTATUS Draw(OLEOBJECT* object, uint32_t dc, const OLERECT& r) {
  const ole1::ParsedObject& p = object->parsed;
  const auto* data = reinterpret_cast<const unsigned char*>(object->bytes.data()) + p.dataOffset;
  bool drawn = false;
  switch (p.presentation) {
    case ole1::Presentation::Metafile: drawn = DrawMetafile(dc, r, p, data, p.dataSize); break;
    case ole1::Presentation::Dib: drawn = DrawDib(dc, r, data, p.dataSize); break;
    case ole1::Presentation::Bitmap: {
      const std::string dib = DibOfBitmap(data, p.dataSize);
      drawn = !dib.empty() && DrawDib(dc, r, dib.data(), dib.size());
      break;
    }
    case ole1::Presentation::Generic:
    case ole1::Presentation::None: break;
  }
  // Anything not drawn falls through to the frame below, including a picture whose data turn out
  // to be unusable.
  if (drawn) return OLE_OK;
  // Nothing this library can draw: the object's frame and its class.
  qvn::Rectangle(dc, r.left, r.top, r.right, r.bottom);
  qvn::TextOutA(dc, r.left + 2, r.top + 2, p.className.c_str(), static_cast<int32_t>(p.className.size()));
  // For an object without a drawable presentation the frame is the expected result. For a
  // metafile, DIB or bitmap that failed, the frame is drawn too but the error is still reported.
  return p.presentation == ole1::Presentation::None || p.presentation == ole1::Presentation::Generic ? OLE_OK
                                                                                                     : OLE_ERROR_DRAW;
}

OLESTATUS Load(OLESTREAM* stream, const char* protocol, const char* name, OLEOBJECT** out) {
  if (!stream || !stream->lpstbl || !stream->lpstbl->Get || !out) return OLE_ERROR_STREAM;
  *out = nullptr;
  // A null protocol becomes an empty one and is refused here, before a byte of the stream is
  // taken.
  const std::string proto = protocol ? protocol : "";
  if (proto != "StdFileEditing" && proto != "Static") return OLE_ERROR_PROTOCOL;
  auto object = std::make_unique<OLEOBJECT>();
  // A retry reads the refused object's bytes first.
  std::string kept;
  // The slot is cleared even when the stream does not match. If the type is refused again below,
  // the bytes are put back.
  if (pending.stream == stream) kept = std::move(pending.bytes);
  pending = Pending{};
  size_t replayed = 0;
  const ole1::Pull pull = [&](void* to, size_t n) {
    auto* dst = static_cast<unsigned char*>(to);
    // Kept bytes are served first and the stream is asked only for the rest. On a retry the parse
    // needs exactly the kept length, so Get is not called at all.
    const size_t fromKept = std::min(n, kept.size() - replayed);
    std::memcpy(dst, kept.data() + replayed, fromKept);
    replayed += fromKept;
    size_t got = fromKept;
    while (got < n) {
      // A request for 65536 bytes becomes two calls of 32768. A short answer ends the loop, and a
      // count larger than asked for is cut to the piece so that got cannot pass n.
      const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n - got, 32768));
      const uint32_t moved = stream->lpstbl->Get(stream, dst + got, piece);
      got += std::min(moved, piece);
      if (moved < piece) break;
    }
    return got == n;
  };
  // The stream is pulled only as far as the object goes.
  if (ole1::ReadObject(pull, &object->bytes, &object->parsed) != OLE_OK) return OLE_ERROR_STREAM;
  const bool isStatic = object->parsed.type == OT_STATIC;
  // Static objects load only as "Static", links and embedded ones only as "StdFileEditing". The
  // type is known only after parsing, so the bytes are already off the stream when this refuses.
  if (isStatic != (proto == "Static")) {
    pending.stream = stream;
    pending.bytes = std::move(object->bytes);
    return OLE_ERROR_PROTOCOL;
  }
  *out = Adopt(std::move(object), name);
  return (*out)->busyAnswers || (*out)->neverReleased ? OLE_WAIT_FOR_RELEASE : OLE_OK;
}

}  // namespace

QVN_API OLESTATUS OleLoadFromStream(OLESTREAM* stream, const char* protocol, OLECLIENT*, LHCLIENTDOC,
                                    const char* name, OLEOBJECT** out) {
  return qvn::AtBoundary(OLE_ERROR_MEMORY, [&] { return Load(stream, protocol, name, out); });
}

QVN_API OLESTATUS OleSaveToStream(OLEOBJECT* object, OLESTREAM* stream) {
  return qvn::AtBoundary(OLE_ERROR_STREAM, [&] {
    if (!Live(object)) return OLE_ERROR_OBJECT;
    if (!stream || !stream->lpstbl || !stream->lpstbl->Put) return OLE_ERROR_STREAM;
    // An object of 70000 bytes goes out as 32768, 32768 and 4464. A short write stops at once,
    // with the earlier pieces already written.
    for (size_t at = 0; at < object->bytes.size();) {
      const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(object->bytes.size() - at, 32768));
      if (stream->lpstbl->Put(stream, object->bytes.data() + at, piece) != piece) return OLE_ERROR_STREAM;
      at += piece;
    }
    return OLE_OK;
  });
}

QVN_API OLESTATUS OleClone(OLEOBJECT* object, OLECLIENT*, LHCLIENTDOC, const char* name, OLEOBJECT** out) {
  return qvn::AtBoundary(OLE_ERROR_MEMORY, [&] {
    if (!out) return OLE_ERROR_OBJECT;
    *out = nullptr;
    if (!Live(object)) return OLE_ERROR_OBJECT;
    // Adopt gives an embedded copy one busy answer, which is then taken back: a clone is ready at
    // once unless its class is "QvnBusy".
    auto copy = std::make_unique<OLEOBJECT>();
    copy->bytes = object->bytes;
    copy->parsed = object->parsed;
    *out = Adopt(std::move(copy), name);
    (*out)->busyAnswers = 0;
    return (*out)->neverReleased ? OLE_WAIT_FOR_RELEASE : OLE_OK;
  });
}

QVN_API OLESTATUS OleDelete(OLEOBJECT* object) {
  return qvn::AtBoundary(OLE_ERROR_OBJECT, [&] {
    if (!Live(object)) return OLE_ERROR_OBJECT;
    // Taken out of the set before it is freed, so a second delete of the same pointer finds
    // nothing and returns OLE_ERROR_OBJECT.
    Objects().erase(object);
    delete object;
    return OLE_OK;
  });
}

QVN_API OLESTATUS OleDraw(OLEOBJECT* object, uint32_t dc, const OLERECT* bounds, const OLERECT*, uint32_t) {
  return qvn::AtBoundary(OLE_ERROR_DRAW, [&] {
    if (!Live(object)) return OLE_ERROR_OBJECT;
    if (!bounds) return OLE_ERROR_DRAW;
    return Draw(object, dc, *bounds);
  });
}

// Asking changes the state: a freshly loaded embedded object answers OLE_BUSY once and OLE_OK from
// then on. The neverReleased test comes first, so such an object does not use up its count.
QVN_API OLESTATUS OleQueryReleaseStatus(OLEOBJECT* object) {
  if (!Live(object)) return OLE_ERROR_OBJECT;
  if (object->neverReleased) return OLE_BUSY;
  if (object->busyAnswers > 0) {
    --object->busyAnswers;
    return OLE_BUSY;
  }
  return OLE_OK;
}

QVN_API OLESTATUS OleQueryType(OLEOBJECT* object, int32_t* type) {
  if (!Live(object) || !type) return OLE_ERROR_OBJECT;
  *type = object->parsed.type;
  return OLE_OK;
}

QVN_API OLESTATUS OleRegisterClientDoc(const char* className, const char* docName, int32_t, LHCLIENTDOC* out) {
  return qvn::AtBoundary(OLE_ERROR_MEMORY, [&] {
    // A null out gets the same error as a missing or empty name. The names are checked but not
    // stored.
    if (!className || !docName || !*className || !*docName || !out) return OLE_ERROR_NAME;
    *out = nextDocument++;
    Documents().insert(*out);
    return OLE_OK;
  });
}

QVN_API OLESTATUS OleRevokeClientDoc(LHCLIENTDOC doc) {
  // erase returns how many handles it removed, so an unknown or already revoked document gives
  // OLE_ERROR_HANDLE.
  return qvn::AtBoundary(OLE_ERROR_HANDLE, [&] { return Documents().erase(doc) ? OLE_OK : OLE_ERROR_HANDLE; });
}

// Bound by the client and never called: each refuses.
#define QVN_OLE1_UNUSED(name) \
  QVN_API OLESTATUS name() { return OLE_ERROR_GENERIC; }
QVN_OLE1_UNUSED(OleActivate)
QVN_OLE1_UNUSED(OleClose)
QVN_OLE1_UNUSED(OleCreate)
QVN_OLE1_UNUSED(OleCreateFromClip)
QVN_OLE1_UNUSED(OleCreateLinkFromClip)
QVN_OLE1_UNUSED(OleQueryBounds)
QVN_OLE1_UNUSED(OleSetBounds)
QVN_OLE1_UNUSED(OleGetData)
QVN_OLE1_UNUSED(OleGetLinkUpdateOptions)
QVN_OLE1_UNUSED(OleQueryCreateFromClip)
QVN_OLE1_UNUSED(OleQueryLinkFromClip)
QVN_OLE1_UNUSED(OleSetHostNames)
QVN_OLE1_UNUSED(OleObjectConvert)
QVN_OLE1_UNUSED(OleQueryName)
QVN_OLE1_UNUSED(OleQueryOpen)
QVN_OLE1_UNUSED(OleReconnect)
QVN_OLE1_UNUSED(OleRename)
QVN_OLE1_UNUSED(OleSetData)
QVN_OLE1_UNUSED(OleSetLinkUpdateOptions)
QVN_OLE1_UNUSED(OleUpdate)
