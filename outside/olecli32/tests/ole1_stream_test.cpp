// The OLE 1.0 stream reader and the client library's stand-in, loaded as
// the engine loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "ole1_stream.h"
#include "ole1build.h"
#include "qvn/system/module.h"

using qvn::test::Ole1Builder;

namespace {

struct Case {
  const char* what;
  std::string bytes;
  int32_t type;
  ole1::Presentation presentation;
};

// A 40-byte header and one row: two pixels of 3 bytes make 6, padded to 8. The fourth number packs
// two 16-bit fields, 1 plane in the low half and 24 bits (0x18) in the high half.
std::string Dib2x1() {
  std::string dib = Ole1Builder().U32(40).U32(2).U32(1).U32(0x00180001).U32(0).U32(8).U32(0).U32(0).U32(0).U32(0).bytes();
  dib.resize(40);
  dib += std::string(8, '\x7f');
  return dib;
}

// Between them the cases take each way through the parser: static or not, native data or network
// name, and a presentation that is absent, standard or named by a registered format. The bitmap's
// 16 bytes are a 14-byte header for 2 x 1 pixels at 1 bit and one row with a stride of 2.
std::vector<Case> Cases() {
  return {
      {"static metafile", qvn::test::StaticMetafileObject(), OT_STATIC, ole1::Presentation::Metafile},
      {"embedded metafile", qvn::test::EmbeddedObject("Paint", "native bytes"), OT_EMBEDDED,
       ole1::Presentation::Metafile},
      {"embedded, no presentation", Ole1Builder().U32(1).U32(2).Name("X").Name("t").Name("i").U32(2).Raw("ab").U32(1).U32(0).bytes(),
       OT_EMBEDDED, ole1::Presentation::None},
      {"linked DIB",
       Ole1Builder().U32(1).U32(1).Name("X").Name("c:\\a.doc").Name("1").Name("\\\\srv").U32(0).U32(0)
           .U32(1).U32(5).Name("DIB").Standard("DIB", 2, 1, Dib2x1()).bytes(),
       OT_LINK, ole1::Presentation::Dib},
      {"registered format",
       Ole1Builder().U32(1).U32(2).Name("X").Name("").Name("").U32(0).U32(1).U32(5).Name("Other").U32(0)
           .Name("Rich Text").U32(3).Raw("abc").bytes(),
       OT_EMBEDDED, ole1::Presentation::Generic},
      {"static bitmap",
       Ole1Builder().U32(1).U32(3).Name("BITMAP").Standard("BITMAP", 2, 1, std::string("\0\0\2\0\1\0\2\0\1\1\0\0\0\0\x40\0", 16)).bytes(),
       OT_STATIC, ole1::Presentation::Bitmap},
  };
}

}  // namespace

TEST(Ole1Stream, EachFormFindsItsEndAndItsPresentation) {
  for (const Case& c : Cases()) {
    ole1::ParsedObject object;
    size_t used = 0;
    // Bytes after the object are the container's: they are not taken.
    ASSERT_EQ(ole1::ParseObject(c.bytes + "NEXT", &object, &used), OLE_OK) << c.what;
    // Had the parser run into "NEXT", used would be larger than the object.
    EXPECT_EQ(used, c.bytes.size()) << c.what;
    EXPECT_EQ(object.type, c.type) << c.what;
    EXPECT_EQ(object.presentation, c.presentation) << c.what;
    // Also holds without a presentation, where offset and size are both 0.
    EXPECT_LE(object.dataOffset + object.dataSize, used) << c.what;
  }
}

TEST(Ole1Stream, EveryShortenedStreamFails) {
  for (const Case& c : Cases())
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      ole1::ParsedObject object;
      // Starts at 1, so the 0 expected below must have been written by ParseObject.
      size_t used = 1;
      ASSERT_EQ(ole1::ParseObject(std::string_view(c.bytes).substr(0, n), &object, &used), OLE_ERROR_STREAM)
          << c.what << " cut at " << n;
      EXPECT_EQ(used, 0u);
    }
}

TEST(Ole1Stream, ForeignFormatsAndLyingSizesFail) {
  // Each stream breaks one rule and is well formed up to that point. The native size 0xfffffff0 is
  // over the 1 GiB limit and is refused before any of it is pulled, as is the class name longer
  // than 4096.
  const std::string cases[] = {
      Ole1Builder().U32(1).U32(4).Name("X").bytes(),                                    // unknown format
      Ole1Builder().U32(1).U32(3).Name("Paint").U32(1).U32(1).U32(0).bytes(),           // static, no picture class
      Ole1Builder().U32(1).U32(2).U32(0x7fffffff).bytes(),                              // class name too long
      Ole1Builder().U32(1).U32(2).Name("X").Name("").Name("").U32(0xfffffff0).bytes(),  // native beyond the input
      Ole1Builder().U32(1).U32(2).Name("X").Name("").Name("").U32(0).U32(1).U32(7).bytes(),  // presentation format 7
      Ole1Builder().U32(1).U32(3).Name("METAFILEPICT").U32(1).U32(1).U32(4).Raw("abcd").bytes(),  // size under 8
  };
  for (const std::string& bytes : cases) {
    ole1::ParsedObject object;
    // Passing null for used is allowed and must not disturb the result.
    EXPECT_EQ(ole1::ParseObject(bytes, &object, nullptr), OLE_ERROR_STREAM);
  }
}

namespace {

// The stream has to stay the first member: Get and Put receive its address and cast it back to the
// whole struct. Loading reads from in and saving appends to out, so one object can serve both.
struct MemoryStream {
  OLESTREAM stream;
  std::string in;
  size_t at = 0;
  std::string out;
};

uint32_t Get(OLESTREAM* s, void* buffer, uint32_t count) {
  auto* m = reinterpret_cast<MemoryStream*>(s);
  // At the end of the input this gives 0, which the loader takes as a short read.
  const size_t n = std::min<size_t>(count, m->in.size() - m->at);
  memcpy(buffer, m->in.data() + m->at, n);
  m->at += n;
  return static_cast<uint32_t>(n);
}
uint32_t Put(OLESTREAM* s, const void* buffer, uint32_t count) {
  reinterpret_cast<MemoryStream*>(s)->out.append(static_cast<const char*>(buffer), count);
  return count;
}
OLESTREAMVTBL table{Get, Put};

// A missing export should show up as a null pointer, so the test checks the functions before it
// calls them.
template <class F>
F Bind(qvn::ModuleHandle m, const char* name) {
  return reinterpret_cast<F>(qvn::FindExport(m, name));
}

}  // namespace

TEST(Ole1ClientStandIn, AStaticObjectIsRefusedForEditingThenLoadsAsStaticAndSavesItsBytes) {
  const qvn::ModuleHandle m = qvn::LoadModule("olecli32.dll");
  ASSERT_NE(m, 0u) << qvn::ModuleErrorText();
  auto load = Bind<PFN_OleLoadFromStream>(m, "OleLoadFromStream");
  auto save = Bind<PFN_OleSaveToStream>(m, "OleSaveToStream");
  auto type = Bind<PFN_OleQueryType>(m, "OleQueryType");
  auto del = Bind<PFN_OleDelete>(m, "OleDelete");
  auto release = Bind<PFN_OleQueryReleaseStatus>(m, "OleQueryReleaseStatus");
  ASSERT_TRUE(load && save && type && del && release);
  const std::string object = qvn::test::StaticMetafileObject();
  // The trailing "rest" shows whether a load takes more than its object.
  MemoryStream s{{&table}, object + "rest", 0, {}};
  OLEOBJECT* o = nullptr;
  // This load reads the whole object before it can tell that the protocol is wrong, and it keeps
  // the bytes.
  EXPECT_EQ(load(&s.stream, "StdFileEditing", nullptr, 1, "Tessaly#000", &o), OLE_ERROR_PROTOCOL);
  EXPECT_EQ(o, nullptr);
  ASSERT_EQ(load(&s.stream, "Static", nullptr, 1, "Tessaly#000", &o), OLE_OK);
  // The retry was fed from the kept bytes, so the position has not moved since the first load.
  EXPECT_EQ(s.at, object.size());  // the stream stands right after the object
  int32_t t = 0;
  EXPECT_EQ(type(o, &t), OLE_OK);
  EXPECT_EQ(t, OT_STATIC);
  EXPECT_EQ(save(o, &s.stream), OLE_OK);
  EXPECT_EQ(s.out, object);
  EXPECT_EQ(release(o), OLE_OK);
  EXPECT_EQ(del(o), OLE_OK);
  // The stale pointer is only looked up, so this second call does not touch freed memory.
  EXPECT_EQ(del(o), OLE_ERROR_OBJECT);  // gone
  qvn::FreeModule(m);
}

TEST(Ole1ClientStandIn, AnEmbeddedObjectIsBusyOnceAndAnUnansweredOneStaysBusy) {
  const qvn::ModuleHandle m = qvn::LoadModule("olecli32.dll");
  ASSERT_NE(m, 0u);
  auto load = Bind<PFN_OleLoadFromStream>(m, "OleLoadFromStream");
  auto release = Bind<PFN_OleQueryReleaseStatus>(m, "OleQueryReleaseStatus");
  auto del = Bind<PFN_OleDelete>(m, "OleDelete");
  // "Paint" has one busy answer to give and then turns OLE_OK; "QvnBusy" stays busy however often
  // it is asked.
  for (const char* cls : {"Paint", "QvnBusy"}) {
    MemoryStream s{{&table}, qvn::test::EmbeddedObject(cls, "n"), 0, {}};
    OLEOBJECT* o = nullptr;
    ASSERT_EQ(load(&s.stream, "StdFileEditing", nullptr, 1, "x", &o), OLE_WAIT_FOR_RELEASE) << cls;
    EXPECT_EQ(release(o), OLE_BUSY);
    EXPECT_EQ(release(o), std::string(cls) == "Paint" ? OLE_OK : OLE_BUSY);
    // The first load succeeded and left nothing pending, so the parse fails on its first number.
    // The type is never compared with the protocol.
    EXPECT_EQ(load(&s.stream, "Static", nullptr, 1, "x", &o), OLE_ERROR_STREAM);  // nothing left
    del(o);
  }
  // A damaged stream is refused whatever the protocol.
  MemoryStream bad{{&table}, qvn::test::StaticMetafileObject().substr(0, 30), 0, {}};
  OLEOBJECT* o = nullptr;
  // The parse fails before the protocol is compared with the type, so the answer is a stream error
  // and nothing is kept for a retry.
  EXPECT_EQ(load(&bad.stream, "Static", nullptr, 1, "x", &o), OLE_ERROR_STREAM);
  qvn::FreeModule(m);
}
