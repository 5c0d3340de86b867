/*
 * Checks the picture format table and the dialog filters built from it against expectations
 * written out as literals. A compact list is expanded word by word and compared with the table row
 * by row, which fixes both content and order. The open filters are then compared as whole strings,
 * and the save filter by its count, its ends and one entry looked up in the list of savable rows.
 * That lookup relies on both lists having the same order, because a chosen filter is traced to its
 * row by position. The tests share only constant data and can run in any order.
 */
#include "picformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "qvn/text/text.h"

namespace {

using namespace qvn::dialogs;

// The table in its joined form: rows that differ only in bits and NoSave
// share a line; "*" marks a depth that is not saved, "-" a row never offered.
struct Joined {
  const char* ext;
  // Compared with ImgFormat. It does not identify a row: code 5 stands on two cmp lines with
  // different long names, and code 1 on two pcx lines.
  int code;
  // Words separated by spaces, one table row each, in table order: "8 1*" means a savable row of 8
  // bits followed by an unsaved one of 1 bit.
  const char* bits;
  // The name the open filter shows; the save filter uses longName, which tells apart rows that
  // share a short name.
  const char* shortName;
  const char* longName;
};
// The lines must stand in the order of the table, since the test walks both together. A row added
// to the table needs its word at the same place here.
const Joined kJoined[] = {
    {"bmp", 6, "1 4 8 24", "ﾋﾞｯﾄﾏｯﾌﾟ", "ﾋﾞｯﾄﾏｯﾌﾟ"},
    {"bmp", 14, "1 4 8 24", "OS/2 BMP V1", "OS/2 BMP V1"},
    {"bmp", 74, "1 4 8 24", "OS/2 BMP V2", "OS/2 BMP V2"},
    {"cal", 50, "1", "CALS ﾗｽﾀ", "CALS Raster"},
    {"cam", -1, "24*", "QV-10", "QV-10"},
    {"cmp", 5, "8*", "CMP", "CMP GrayScale"},
    {"cmp", 5, "24*", "CMP", "CMP"},
    {"cmp", 20, "8", "CMP", "CMP(GrayScale)"},
    {"cmp", 20, "24", "CMP", "CMP"},
    {"cmp", 30, "1*", "CMP", "CMP 1bit"},
    {"cmp", 26, "1", "CMP", "CMP 1bit"},
    {"eps", 16, "8 1*", "PostScript", "PostScript ｸﾞﾚｲｽｹｰﾙ"},
    {"eps", 63, "1* 4* 8* 16* 24* 32*", "PostScript", "PostScript TIFF"},
    {"eps", 64, "1*", "EPS(WMF)", "EPS(WMF)"},
    {"fax", 66, "1", "Raw FAX(CCITT)", "Raw FAX(CCITT G3-1d)"},
    {"fax", 67, "1*", "Raw FAX(CCITT)", "Raw FAX(CCITT G3-2d)"},
    {"fax", 68, "1*", "Raw FAX(CCITT)", "Raw FAX(CCITT G4)"},
    {"fpx", 82, "8", "Flash Pix G", "Flash Pix 8bit Gray"},
    {"fpx", 82, "24", "Flash Pix C", "Flash Pix 24bit Color"},
    {"fxs", 69, "1", "WinFax(CCITT)", "WinFax(CCITT G3-1d)"},
    {"fxs", 70, "1", "WinFax(CCITT)", "WinFax(CCITT G4)"},
    {"ica", 71, "1", "IOCA(CCITT)", "IOCA(CCITT G3-1d)"},
    {"ica", 72, "1", "IOCA(CCITT)", "IOCA(CCITT G3-2d)"},
    {"ica", 73, "1", "IOCA(CCITT)", "IOCA(CCITT G4)"},
    {"ica", 77, "1", "raw ICA", "raw ICA(G3-1d)"},
    {"ica", 78, "1", "raw ICA", "raw ICA(G3-2d)"},
    {"ica", 79, "1", "raw ICA", "raw ICA(G4)"},
    {"img", 52, "1", "GEM image", "GEM image"},
    {"jpg", 10, "8", "JPEG", "JPEG 444-GrayScale"},
    {"jpg", 10, "24", "JPEG", "JPEG YUV 4:4:4"},
    {"jpg", 23, "8", "JPEG", "JPEG 422-GrayScale"},
    {"jpg", 23, "24", "JPEG", "JPEG YUV 4:2:2"},
    {"jpg", 21, "8", "JPEG", "JPEG 411-GrayScale"},
    {"jpg", 21, "24", "JPEG", "JPEG YUV 4:1:1"},
    {"jpg", 11, "8*", "TIFF(JPEG)", "TIFF(JPEG 444-GrayScale)"},
    {"jpg", 11, "24", "TIFF(JPEG)", "TIFF(JPEG YUV 4:4:4)"},
    {"jpg", 24, "8*", "TIFF(JPEG)", "TIFF(JPEG 422-GrayScale)"},
    {"jpg", 24, "24", "TIFF(JPEG)", "TIFF(JPEG YUV 4:2:2)"},
    {"jpg", 22, "8*", "TIFF(JPEG)", "TIFF(JPEG 411-GrayScale)"},
    {"jpg", 22, "24", "TIFF(JPEG)", "TIFF(JPEG YUV 4:1:1)"},
    {"mac", 51, "1", "MacPaint", "MacPaint"},
    {"msp", 53, "1", "Microsoft Paint", "Microsoft Paint"},
    {"pcd", 57, "1*", "Kodak Photo-CD", "KodakPhotoCD"},
    {"pct", 56, "1 4 8 24", "MacPict", "MacPict"},
    {"pcx", 1, "1 4 8 24", "ZSoft PCX", "ZSoft PCX"},
    {"pcx", 1, "1", "ZSoft ﾏﾙﾁﾍﾟｰｼﾞ PCX", "ZSoft ﾏﾙﾁﾍﾟｰｼﾞ PCX"},
    {"png", 75, "1 4* 8* 24 16* 32*", "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ", "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ"},
    {"psd", 76, "1 8 24 4* 16* 32*", "Adobe Photoshop 3.0", "Adobe Photoshop 3.0"},
    {"ras", 55, "1 4 8 24 32", "Sun ﾗｽﾀ", "Sun ﾗｽﾀ"},
    {"rle", 6, "1* 4* 8*", "ﾋﾞｯﾄﾏｯﾌﾟ(RLE)", "ﾋﾞｯﾄﾏｯﾌﾟ(RLE)"},
    {"tga", 4, "8 16 24 32", "TARGA", "TARGA"},
    {"tif", 25, "1", "TIFF(CCITT)", "TIFF(CCITT)"},
    {"tif", 27, "1", "TIFF(CCITT)", "TIFF(CCITT G3-1d)"},
    {"tif", 28, "1", "TIFF(CCITT)", "TIFF(CCITT G3-2d)"},
    {"tif", 29, "1", "TIFF(CCITT)", "TIFF(CCITT G4)"},
    {"tif", 3, "1", "ﾏﾙﾁﾍﾟｰｼﾞ TIFF", "ﾏﾙﾁﾍﾟｰｼﾞ TIFF"},
    {"tif", 3, "1 4 8 16 24 32*", "TIFF", "TIFF"},
    {"wmf", 15, "8 24", "Windows ﾒﾀ", "Windows META File"},
    {"wpg", 54, "1 4 8", "Word Perfect", "Word Perfect"},
    {"avi", 59, "-", "FILE_AVI", "FILE_AVI"},
    {"bin", 12, "-", "FILE_BIN", "FILE_BIN"},
    {"bmp", 9, "-", "FILE_BITMAP", "FILE_BITMAP"},
    {"buf", 7, "-", "FROM_BUFFER", "FROM_BUFFER"},
    {"cmp", 65, "-", "FILE_CMPNOLOSS", "FILE_CMPNOLOSS"},
    {"hnd", 13, "-", "FILE_HANDLE", "FILE_HANDLE"},
    {"wav", 60, "-", "FILE_WAV", "FILE_WAV"},
};

// The index i runs on across the lines: the first bmp line takes rows 0 to 3 with its four depths,
// and the OS/2 line after it starts at row 4.
TEST(PicFormatTableTest, RowsAsTheJoinedTableGivesThem) {
  size_t i = 0;
  for (const Joined& j : kJoined) {
    std::istringstream bits(j.bits);
    std::string word;
    while (bits >> word) {
      // Ends the test before a list longer than the table could read past its end.
      ASSERT_LT(i, kPicFormatCount);
      const TPicFormat& row = PicFormatTable[i];
      // Names the table row in a failure, as one line of the list can stand for several rows.
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_STREQ(row.Ext, j.ext);
      EXPECT_EQ(row.ImgFormat, j.code);
      EXPECT_STREQ(row.ShortName, j.shortName);
      EXPECT_STREQ(row.LongName, j.longName);
      // For a row never offered only Skip is checked besides the names, extension and code; its
      // depth and NoSave are left open.
      if (word == "-") {
        EXPECT_EQ(row.Skip, 1);
      } else {
        EXPECT_EQ(row.Skip, 0);
        EXPECT_EQ(row.NoSave, word.back() == '*' ? 1 : 0);
        // stoi stops at the first character that is not a digit, so "24*" gives 24.
        EXPECT_EQ(row.Bits, std::stoi(word));
      }
      ++i;
    }
  }
  // Catches a table longer than the list, which the check inside the loop cannot see.
  EXPECT_EQ(i, kPicFormatCount);
  // Counts the words with neither a star nor a dash, the rows that can be saved.
  EXPECT_EQ(SaveRows().size(), 78u);
}

// Each extension appears once, under the short name of its first row: fpx is listed as Flash Pix
// G, from its 8-bit row, and not as Flash Pix C. Rows that cannot be saved still count for opening
// (cam, pcd and rle have no others), while rows never offered, such as avi, add nothing.
TEST(PicFormatTableTest, OpenFilterNamesEachExtensionRunOnce) {
  const std::string expected =
      "画像ﾌｧｲﾙ(全て)|*.bmp;*.cal;*.cam;*.cmp;*.eps;*.fax;*.fpx;*.fxs;*.ica;*.img;*.jpg;*.mac;*.msp;*.pcd;"
      "*.pct;*.pcx;*.png;*.psd;*.ras;*.rle;*.tga;*.tif;*.wmf;*.wpg|"
      "ﾋﾞｯﾄﾏｯﾌﾟ ﾌｧｲﾙ(*.bmp)|*.bmp|CALS ﾗｽﾀ ﾌｧｲﾙ(*.cal)|*.cal|QV-10 ﾌｧｲﾙ(*.cam)|*.cam|"
      "CMP ﾌｧｲﾙ(*.cmp)|*.cmp|PostScript ﾌｧｲﾙ(*.eps)|*.eps|Raw FAX(CCITT) ﾌｧｲﾙ(*.fax)|*.fax|"
      "Flash Pix G ﾌｧｲﾙ(*.fpx)|*.fpx|WinFax(CCITT) ﾌｧｲﾙ(*.fxs)|*.fxs|IOCA(CCITT) ﾌｧｲﾙ(*.ica)|*.ica|"
      "GEM image ﾌｧｲﾙ(*.img)|*.img|JPEG ﾌｧｲﾙ(*.jpg)|*.jpg|MacPaint ﾌｧｲﾙ(*.mac)|*.mac|"
      "Microsoft Paint ﾌｧｲﾙ(*.msp)|*.msp|Kodak Photo-CD ﾌｧｲﾙ(*.pcd)|*.pcd|MacPict ﾌｧｲﾙ(*.pct)|*.pct|"
      "ZSoft PCX ﾌｧｲﾙ(*.pcx)|*.pcx|ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ ﾌｧｲﾙ(*.png)|*.png|"
      "Adobe Photoshop 3.0 ﾌｧｲﾙ(*.psd)|*.psd|Sun ﾗｽﾀ ﾌｧｲﾙ(*.ras)|*.ras|ﾋﾞｯﾄﾏｯﾌﾟ(RLE) ﾌｧｲﾙ(*.rle)|*.rle|"
      "TARGA ﾌｧｲﾙ(*.tga)|*.tga|TIFF(CCITT) ﾌｧｲﾙ(*.tif)|*.tif|Windows ﾒﾀ ﾌｧｲﾙ(*.wmf)|*.wmf|"
      "Word Perfect ﾌｧｲﾙ(*.wpg)|*.wpg|";
  // The filters are in Shift-JIS, unlike the table's strings, which match the UTF-8 literals
  // directly; hence the conversion first.
  EXPECT_EQ(qvn::SjisToUtf8(OpenFilter()), expected);
  EXPECT_EQ(qvn::SjisToUtf8(OpenFilterWithDocuments()),
            "ﾃｯｻﾘｰ文書(*.lay)|*.lay|ﾃｷｽﾄ ﾌｧｲﾙ(*.txt)|*.txt|" + expected);
}

TEST(PicFormatTableTest, SaveFilterOffersSavableRowsInOrder) {
  // QtNameFilters makes one entry of each pair of label and pattern and puts the pattern in
  // parentheses behind the label. The labels already end in the pattern, so it appears twice: the
  // first row gives "[1](*.bmp) (*.bmp)", with the depth in brackets.
  QStringList save = QtNameFilters(SaveFilter());
  const std::vector<const TPicFormat*> rows = SaveRows();
  ASSERT_EQ(save.size(), 78);
  EXPECT_EQ(save.front().toStdString(), "ﾋﾞｯﾄﾏｯﾌﾟ ﾌｧｲﾙ[1](*.bmp) (*.bmp)");
  EXPECT_EQ(save.back().toStdString(), "Word Perfect ﾌｧｲﾙ[8](*.wpg) (*.wpg)");
  int jpeg444 = -1;
  for (int i = 0; i < save.size(); ++i)
    if (save[i].startsWith("JPEG YUV 4:4:4 ")) jpeg444 = i;
  // Without a match the index would still be -1 and the lookups below would be out of range.
  ASSERT_GE(jpeg444, 0);
  EXPECT_EQ(save[jpeg444].toStdString(), "JPEG YUV 4:4:4 ﾌｧｲﾙ[24](*.jpg) (*.jpg)");
  // The same index must give the same row in both lists; code 10 at 24 bits is the JPEG 4:4:4 row.
  EXPECT_EQ(rows[static_cast<size_t>(jpeg444)]->ImgFormat, 10);
  // Two starred fax rows must be missing, although the G3-1d row with the same extension and short
  // name can be saved.
  for (const TPicFormat* row : rows) {
    EXPECT_NE(std::strcmp(row->LongName, "Raw FAX(CCITT G3-2d)"), 0);
    EXPECT_NE(std::strcmp(row->LongName, "Raw FAX(CCITT G4)"), 0);
  }
  // Every entry names its row uniquely, so the chosen filter finds its row.
  EXPECT_EQ(save.removeDuplicates(), 0);
  const QStringList open = QtNameFilters(OpenFilter());
  // One entry for all pictures and one for each of the 24 extensions.
  ASSERT_EQ(open.size(), 25);
  // Qt separates patterns with spaces, so the semicolons of the original string must have been
  // replaced.
  EXPECT_TRUE(open[0].endsWith(" (*.bmp *.cal *.cam *.cmp *.eps *.fax *.fpx *.fxs *.ica *.img *.jpg *.mac *.msp "
                               "*.pcd *.pct *.pcx *.png *.psd *.ras *.rle *.tga *.tif *.wmf *.wpg)"));
}

}  // namespace
