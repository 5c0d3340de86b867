// No picture file makes the imaging control start a program. Every program
// the picture library could run is replaced by a fake one on PATH that only
// records being run, so a load that would start one shows it (and a
// PostScript loop cannot hang the test).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvn/imaging.h"
#include "testenv.h"

namespace {

using qvn::ImagingControl;
namespace E = qvn::imaging_error;

// Programs the picture library's delegates name (its PostScript interpreter,
// converters for foreign formats, viewers).
const char* const kProgramNames[] = {
    "gs", "gsc", "gsx", "ilbmtoppm", "dcraw", "hp2xx", "html2ps", "mpeg2decode", "ralcgm", "dot",
    "dvips", "fig2dev", "pdftoppm", "xdg-open", "gm", "ppmtoilbm", "gimp", "xterm", "lpr"};

// PATH holds only fake programs while the fixture lives; each appends its
// name to a log.
class FakePrograms {
 public:
  FakePrograms() {
    const std::string dir = qvn::test::MakeTempDir("fakebin");
    log_ = dir + "/ran.log";
    for (const char* name : kProgramNames) {
      const std::string path = dir + "/" + name;
      qvn::test::WriteFile(path, "#!/bin/sh\necho \"" + std::string(name) + "\" >> '" + log_ + "'\nexit 1\n");
      chmod(path.c_str(), 0755);
    }
    if (const char* p = std::getenv("PATH")) oldPath_ = p;
    setenv("PATH", dir.c_str(), 1);
  }
  ~FakePrograms() { setenv("PATH", oldPath_.c_str(), 1); }
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  std::string ran() const { return qvn::test::ReadFile(log_); }

 private:
  std::string log_;
  std::string oldPath_;
};

void Put16(std::string* o, uint16_t v) {
  o->push_back(char(v & 0xFF));
  o->push_back(char(v >> 8));
}

// A first-version WPG record: type, then a length of one byte, or 0xFF and
// a 16-bit length.
std::string WpgRecord(uint8_t type, const std::string& body) {
  std::string r(1, char(type));
  if (body.size() < 0xFF) {
    r.push_back(char(body.size()));
  } else {
    r.push_back(char(0xFF));
    Put16(&r, uint16_t(body.size()));
  }
  return r + body;
}

// A WPG picture of 100 x 100 units holding one record of embedded data (a
// PostScript record: 8 bytes of header, then the data).
std::string WpgEmbedding(const std::string& data) {
  std::string f("\xFFWPC", 4);
  f += std::string("\x10\0\0\0", 4);  // data start
  f += std::string("\x01\x16\x01\x00", 4);  // product, file type, version 1.0
  f += std::string(4, '\0');
  std::string start("\x01\x00", 2);
  Put16(&start, 100);
  Put16(&start, 100);
  f += WpgRecord(0x0F, start);
  f += WpgRecord(0x11, std::string(8, '\0') + data);
  f += WpgRecord(0x10, "");
  return f;
}

// An IFF ILBM picture of 4 x 4 pixels (header only).
std::string Ilbm() {
  std::string bmhd("\x00\x04\x00\x04\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x01\x01\x00\x04\x00\x04", 20);
  return std::string("FORM\0\0\0\x20ILBMBMHD\0\0\0\x14", 20) + bmhd;
}

const std::string kPostScriptLoop = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n";

struct Case {
  const char* name;
  std::string bytes;
  int16_t expected;  // the load's result; 0: any failure
};

std::vector<Case> Cases() {
  // ILBM bytes that also carry another format's signature further in: the
  // control hands them to the library as that format.
  std::string asPhotoCd = Ilbm();
  asPhotoCd.resize(2048, '\0');
  asPhotoCd += "PCD_IPI";
  asPhotoCd.resize(4096, '\0');
  std::string asPict = Ilbm();
  asPict.resize(528, '\0');
  asPict.replace(522, 4, std::string("\x00\x11\x02\xFF", 4));
  return {
      {"PostScriptLoopInWpg", WpgEmbedding(kPostScriptLoop), E::FormatNotSupported},
      {"IlbmInWpg", WpgEmbedding(Ilbm()), 0},
      {"IlbmWithPhotoCdSignature", asPhotoCd, 0},
      {"IlbmWithPictSignature", asPict, 0},
  };
}

// The bound of our own PostScript reading.
constexpr auto kEpsBound = std::chrono::seconds(20);

TEST(NoProgramsTest, PictureFilesStartNoProgram) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    FakePrograms fakes;
    const std::string file = qvn::test::MakeTempDir() + "/picture";
    qvn::test::WriteFile(file, c.bytes);
    ImagingControl control;
    control.setEnableMethodErrors(false);
    const auto start = std::chrono::steady_clock::now();
    const int16_t rc = control.load(file);
    if (c.expected) EXPECT_EQ(rc, c.expected);
    else EXPECT_NE(rc, 0);
    EXPECT_NE(control.getFileInfo(file), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kEpsBound);
    EXPECT_EQ(fakes.ran(), "");
  }
}

}  // namespace
