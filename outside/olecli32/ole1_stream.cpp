/*
 * Walks one OLE 1.0 object field by field and notes its type, class and where its picture data
 * lie. Read takes the header; a static object goes straight on to ReadStandard, while a link or
 * embedded object passes its names and its own data first and ends in ReadPresentation. All of
 * them pull through Reader::Bytes, which appends to the caller's string, so a recorded offset is
 * simply the string's length at that moment. Nothing seeks back, so fields must be read in stream
 * order.
 */
#include "ole1_stream.h"

#include <algorithm>
#include <cstring>

namespace ole1 {
namespace {

constexpr uint32_t kFormatLink = 1, kFormatEmbedded = 2, kFormatStatic = 3, kFormatNone = 0,
                   kFormatPresentation = 5;
constexpr uint32_t kMaxName = 4096;           // class, topic, item and format names
constexpr uint64_t kMaxData = 1ull << 30;     // one block of native or presentation data
constexpr size_t kChunk = 65536;              // data arrive in pieces, never allocated ahead
constexpr uint32_t kReservedMetafile = 8;     // four 16-bit words before the metafile bits
constexpr uint32_t CF_METAFILEPICT = 3, CF_DIB = 8;

class Reader {
 public:
  Reader(const Pull& pull, std::string* bytes) : pull_(pull), bytes_(bytes) {}
  // Grows the buffer one piece per pull: a declared size of 1 GiB with ten bytes behind it costs
  // 64 KiB before the pull fails. A failure drops this call's bytes only; fields read earlier stay
  // in the buffer.
  bool Bytes(size_t n) {
    const size_t start = bytes_->size();
    while (n) {
      const size_t piece = std::min(n, kChunk);
      const size_t at = bytes_->size();
      bytes_->resize(at + piece);
      if (!pull_(bytes_->data() + at, piece)) {
        bytes_->resize(start);
        return false;
      }
      n -= piece;
    }
    return true;
  }
  bool U32(uint32_t* v) {
    const size_t at = bytes_->size();
    if (!Bytes(4)) return false;
    // Copied rather than cast, because a name of odd length can leave the next number unaligned.
    std::memcpy(v, bytes_->data() + at, 4);
    return true;
  }
  // A length-prefixed string: its length counts the closing zero.
  bool Name(std::string* out) {
    uint32_t length = 0;
    if (!U32(&length) || length > kMaxName) return false;
    // An offset, not a pointer, since Bytes may move the buffer as it grows.
    const size_t at = bytes_->size();
    if (!Bytes(length)) return false;
    // strnlen ends the name at its first zero, or at length when no zero was stored; a length of 0
    // gives an empty name.
    if (out) *out = std::string(bytes_->data() + at, strnlen(bytes_->data() + at, length));
    return true;
  }
  bool Data(uint64_t n) { return n <= kMaxData && Bytes(static_cast<size_t>(n)); }
  size_t size() const { return bytes_->size(); }

 private:
  const Pull& pull_;
  std::string* bytes_;
};

// Width, height, size and data of a standard presentation (class already read).
bool ReadStandard(Reader& in, ParsedObject* object) {
  uint32_t w = 0, h = 0, size = 0;
  if (!in.U32(&w) || !in.U32(&h) || !in.U32(&size)) return false;
  object->width = static_cast<int32_t>(w);
  object->height = static_cast<int32_t>(h);
  uint32_t skip = 0;
  if (object->className == "METAFILEPICT") {
    if (size < kReservedMetafile) return false;
    skip = kReservedMetafile;
    object->presentation = Presentation::Metafile;
  } else {
    object->presentation = object->className == "DIB" ? Presentation::Dib : Presentation::Bitmap;
  }
  // Recorded before the data are pulled, so the offset is where they will start. A METAFILEPICT of
  // size 100 gets an offset 8 bytes further on and a dataSize of 92.
  object->dataOffset = in.size() + skip;
  object->dataSize = size - skip;
  return in.Data(size);
}

bool ReadPresentation(Reader& in, ParsedObject* object) {
  uint32_t version = 0, format = 0;
  if (!in.U32(&version) || !in.U32(&format)) return false;
  if (format == kFormatNone) return true;
  if (format != kFormatPresentation) return false;
  std::string className;
  if (!in.Name(&className)) return false;
  if (className == "METAFILEPICT" || className == "DIB" || className == "BITMAP") {
    // A separate object, because ReadStandard chooses the layout by className and the object's own
    // class, such as "Paint", must survive.
    ParsedObject presentation;
    presentation.className = className;
    if (!ReadStandard(in, &presentation)) return false;
    object->presentation = presentation.presentation;
    object->width = presentation.width, object->height = presentation.height;
    object->dataOffset = presentation.dataOffset, object->dataSize = presentation.dataSize;
    return true;
  }
  uint32_t clipboardFormat = 0, size = 0;
  if (!in.U32(&clipboardFormat)) return false;
  // Format 0 means a registered format, whose name stands before the size.
  if (clipboardFormat == 0 && !in.Name(nullptr)) return false;
  if (!in.U32(&size)) return false;
  object->presentation = Presentation::Generic;
  object->clipboardFormat = clipboardFormat;
  object->dataOffset = in.size();
  object->dataSize = size;
  if (!in.Data(size)) return false;
  // A standard format that the drawing understands is drawn as such.
  if (clipboardFormat == CF_DIB) object->presentation = Presentation::Dib;
  // With fewer than 8 bytes the picture stays Generic, as the subtraction below would wrap. Width
  // and height stay 0 on this path.
  if (clipboardFormat == CF_METAFILEPICT && size >= kReservedMetafile) {
    // The clipboard's METAFILEPICT: mapping mode, extents, then the bits.
    object->presentation = Presentation::Metafile;
    object->dataOffset += kReservedMetafile;
    object->dataSize -= kReservedMetafile;
  }
  return true;
}

bool Read(Reader& in, ParsedObject* object) {
  uint32_t version = 0, format = 0;
  if (!in.U32(&version) || !in.U32(&format)) return false;
  if (!in.Name(&object->className)) return false;
  if (format == kFormatStatic) {
    object->type = OT_STATIC;
    if (object->className != "METAFILEPICT" && object->className != "DIB" && object->className != "BITMAP")
      return false;
    return ReadStandard(in, object);
  }
  if (format != kFormatLink && format != kFormatEmbedded) return false;
  object->type = format == kFormatLink ? OT_LINK : OT_EMBEDDED;
  if (!in.Name(nullptr) || !in.Name(nullptr)) return false;  // topic, item
  if (format == kFormatEmbedded) {
    uint32_t native = 0;
    if (!in.U32(&native) || !in.Data(native)) return false;
  } else {
    uint32_t reserved = 0, updateOption = 0;
    if (!in.Name(nullptr) || !in.U32(&reserved) || !in.U32(&updateOption)) return false;  // network name
  }
  return ReadPresentation(in, object);
}

}  // namespace

// Offsets count from the start of *bytes, so they are relative to the object only when the string
// is empty on entry. After a failure *object may be partly filled.
OLESTATUS ReadObject(const Pull& pull, std::string* bytes, ParsedObject* object) {
  Reader in(pull, bytes);
  *object = ParsedObject{};
  return Read(in, object) ? OLE_OK : OLE_ERROR_STREAM;
}

OLESTATUS ParseObject(std::string_view bytes, ParsedObject* object, size_t* used) {
  size_t at = 0;
  const Pull pull = [&](void* out, size_t n) {
    // Compared with what is left, so that at + n cannot overflow.
    if (n > bytes.size() - at) return false;
    std::memcpy(out, bytes.data() + at, n);
    at += n;
    return true;
  };
  std::string kept;
  const OLESTATUS status = ReadObject(pull, &kept, object);
  if (used) *used = status == OLE_OK ? kept.size() : 0;
  return status;
}

}  // namespace ole1
