// The OLE 1.0 object stream as containers store it: the object header
// (version, format, class, topic and item names), the native data of an
// embedded object or the network name of a link, then the presentation
// (a metafile picture, a DIB, a bitmap, a clipboard format or none). A
// static object is a presentation with format 3 and nothing else. The
// stream carries no overall length: its end is found by parsing it, pulling
// no byte past the object, and every length it declares is checked against
// what actually arrives, so a lying size allocates nothing beyond the input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "records/ole1_client.h"

namespace ole1 {

enum class Presentation { None, Metafile, Dib, Bitmap, Generic };

struct ParsedObject {
  int32_t type = 0;  // OT_LINK, OT_EMBEDDED, OT_STATIC
  std::string className;
  Presentation presentation = Presentation::None;
  int32_t width = 0, height = 0;  // the presentation's extent as stored
  uint32_t clipboardFormat = 0;   // of a generic presentation (0: registered by name)
  // Where the presentation's data (metafile bits, packed DIB, bitmap) lie
  // inside the object's bytes.
  size_t dataOffset = 0, dataSize = 0;
};

// Moves exactly n bytes into out; false when fewer arrived.
using Pull = std::function<bool(void* out, size_t n)>;

// Reads one object, appending every byte pulled to *bytes: OLE_OK, or
// OLE_ERROR_STREAM when the stream ends early or does not hold up.
OLESTATUS ReadObject(const Pull& pull, std::string* bytes, ParsedObject* object);

// The same over bytes in memory; *used is the object's length.
OLESTATUS ParseObject(std::string_view bytes, ParsedObject* object, size_t* used);

}  // namespace ole1
