/*
 * Turns one static table of picture formats into the filter strings of the file dialogs and into
 * the list of formats a picture can be saved in. The open filters merge neighbouring rows with the
 * same extension, while the save filter gives each writable row its own entry. The filter strings
 * are pairs of label and pattern, each part closed by '|', and QtNameFilters converts them for Qt.
 * The dialogs work with the position of the chosen filter, so the order of the table is part of
 * the contract: save filter n has to describe element n-1 of SaveRows.
 */
#include "picformat.h"

#include <cstdio>
#include <cstring>

#include <QString>

#include "qvn/text/text.h"
#include "qvn/ui/filedlg.h"

namespace qvn::dialogs {

// clang-format off
const TPicFormat PicFormatTable[kPicFormatCount] = {
    {0, "bmp", 0, 1, 6, "ﾋﾞｯﾄﾏｯﾌﾟ", "ﾋﾞｯﾄﾏｯﾌﾟ"},
    {0, "bmp", 0, 4, 6, "ﾋﾞｯﾄﾏｯﾌﾟ", "ﾋﾞｯﾄﾏｯﾌﾟ"},
    {0, "bmp", 0, 8, 6, "ﾋﾞｯﾄﾏｯﾌﾟ", "ﾋﾞｯﾄﾏｯﾌﾟ"},
    {0, "bmp", 0, 24, 6, "ﾋﾞｯﾄﾏｯﾌﾟ", "ﾋﾞｯﾄﾏｯﾌﾟ"},
    {0, "bmp", 0, 1, 14, "OS/2 BMP V1", "OS/2 BMP V1"},
    {0, "bmp", 0, 4, 14, "OS/2 BMP V1", "OS/2 BMP V1"},
    {0, "bmp", 0, 8, 14, "OS/2 BMP V1", "OS/2 BMP V1"},
    {0, "bmp", 0, 24, 14, "OS/2 BMP V1", "OS/2 BMP V1"},
    {0, "bmp", 0, 1, 74, "OS/2 BMP V2", "OS/2 BMP V2"},
    {0, "bmp", 0, 4, 74, "OS/2 BMP V2", "OS/2 BMP V2"},
    {0, "bmp", 0, 8, 74, "OS/2 BMP V2", "OS/2 BMP V2"},
    {0, "bmp", 0, 24, 74, "OS/2 BMP V2", "OS/2 BMP V2"},
    {0, "cal", 0, 1, 50, "CALS ﾗｽﾀ", "CALS Raster"},
    {0, "cam", 1, 24, -1, "QV-10", "QV-10"},
    {0, "cmp", 1, 8, 5, "CMP", "CMP GrayScale"},
    {0, "cmp", 1, 24, 5, "CMP", "CMP"},
    {0, "cmp", 0, 8, 20, "CMP", "CMP(GrayScale)"},
    {0, "cmp", 0, 24, 20, "CMP", "CMP"},
    {0, "cmp", 1, 1, 30, "CMP", "CMP 1bit"},
    {0, "cmp", 0, 1, 26, "CMP", "CMP 1bit"},
    {0, "eps", 0, 8, 16, "PostScript", "PostScript ｸﾞﾚｲｽｹｰﾙ"},
    {0, "eps", 1, 1, 16, "PostScript", "PostScript ｸﾞﾚｲｽｹｰﾙ"},
    {0, "eps", 1, 1, 63, "PostScript", "PostScript TIFF"},
    {0, "eps", 1, 4, 63, "PostScript", "PostScript TIFF"},
    {0, "eps", 1, 8, 63, "PostScript", "PostScript TIFF"},
    {0, "eps", 1, 16, 63, "PostScript", "PostScript TIFF"},
    {0, "eps", 1, 24, 63, "PostScript", "PostScript TIFF"},
    {0, "eps", 1, 32, 63, "PostScript", "PostScript TIFF"},
    {0, "eps", 1, 1, 64, "EPS(WMF)", "EPS(WMF)"},
    {0, "fax", 0, 1, 66, "Raw FAX(CCITT)", "Raw FAX(CCITT G3-1d)"},
    {0, "fax", 1, 1, 67, "Raw FAX(CCITT)", "Raw FAX(CCITT G3-2d)"},
    {0, "fax", 1, 1, 68, "Raw FAX(CCITT)", "Raw FAX(CCITT G4)"},
    {0, "fpx", 0, 8, 82, "Flash Pix G", "Flash Pix 8bit Gray"},
    {0, "fpx", 0, 24, 82, "Flash Pix C", "Flash Pix 24bit Color"},
    {0, "fxs", 0, 1, 69, "WinFax(CCITT)", "WinFax(CCITT G3-1d)"},
    {0, "fxs", 0, 1, 70, "WinFax(CCITT)", "WinFax(CCITT G4)"},
    {0, "ica", 0, 1, 71, "IOCA(CCITT)", "IOCA(CCITT G3-1d)"},
    {0, "ica", 0, 1, 72, "IOCA(CCITT)", "IOCA(CCITT G3-2d)"},
    {0, "ica", 0, 1, 73, "IOCA(CCITT)", "IOCA(CCITT G4)"},
    {0, "ica", 0, 1, 77, "raw ICA", "raw ICA(G3-1d)"},
    {0, "ica", 0, 1, 78, "raw ICA", "raw ICA(G3-2d)"},
    {0, "ica", 0, 1, 79, "raw ICA", "raw ICA(G4)"},
    {0, "img", 0, 1, 52, "GEM image", "GEM image"},
    {0, "jpg", 0, 8, 10, "JPEG", "JPEG 444-GrayScale"},
    {0, "jpg", 0, 24, 10, "JPEG", "JPEG YUV 4:4:4"},
    {0, "jpg", 0, 8, 23, "JPEG", "JPEG 422-GrayScale"},
    {0, "jpg", 0, 24, 23, "JPEG", "JPEG YUV 4:2:2"},
    {0, "jpg", 0, 8, 21, "JPEG", "JPEG 411-GrayScale"},
    {0, "jpg", 0, 24, 21, "JPEG", "JPEG YUV 4:1:1"},
    {0, "jpg", 1, 8, 11, "TIFF(JPEG)", "TIFF(JPEG 444-GrayScale)"},
    {0, "jpg", 0, 24, 11, "TIFF(JPEG)", "TIFF(JPEG YUV 4:4:4)"},
    {0, "jpg", 1, 8, 24, "TIFF(JPEG)", "TIFF(JPEG 422-GrayScale)"},
    {0, "jpg", 0, 24, 24, "TIFF(JPEG)", "TIFF(JPEG YUV 4:2:2)"},
    {0, "jpg", 1, 8, 22, "TIFF(JPEG)", "TIFF(JPEG 411-GrayScale)"},
    {0, "jpg", 0, 24, 22, "TIFF(JPEG)", "TIFF(JPEG YUV 4:1:1)"},
    {0, "mac", 0, 1, 51, "MacPaint", "MacPaint"},
    {0, "msp", 0, 1, 53, "Microsoft Paint", "Microsoft Paint"},
    {0, "pcd", 1, 1, 57, "Kodak Photo-CD", "KodakPhotoCD"},
    {0, "pct", 0, 1, 56, "MacPict", "MacPict"},
    {0, "pct", 0, 4, 56, "MacPict", "MacPict"},
    {0, "pct", 0, 8, 56, "MacPict", "MacPict"},
    {0, "pct", 0, 24, 56, "MacPict", "MacPict"},
    {0, "pcx", 0, 1, 1, "ZSoft PCX", "ZSoft PCX"},
    {0, "pcx", 0, 4, 1, "ZSoft PCX", "ZSoft PCX"},
    {0, "pcx", 0, 8, 1, "ZSoft PCX", "ZSoft PCX"},
    {0, "pcx", 0, 24, 1, "ZSoft PCX", "ZSoft PCX"},
    {0, "pcx", 0, 1, 1, "ZSoft ﾏﾙﾁﾍﾟｰｼﾞ PCX", "ZSoft ﾏﾙﾁﾍﾟｰｼﾞ PCX"},
    {0, "png", 0, 1, 75, "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ", "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ"},
    {0, "png", 1, 4, 75, "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ", "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ"},
    {0, "png", 1, 8, 75, "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ", "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ"},
    {0, "png", 0, 24, 75, "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ", "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ"},
    {0, "png", 1, 16, 75, "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ", "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ"},
    {0, "png", 1, 32, 75, "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ", "ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ"},
    {0, "psd", 0, 1, 76, "Adobe Photoshop 3.0", "Adobe Photoshop 3.0"},
    {0, "psd", 0, 8, 76, "Adobe Photoshop 3.0", "Adobe Photoshop 3.0"},
    {0, "psd", 0, 24, 76, "Adobe Photoshop 3.0", "Adobe Photoshop 3.0"},
    {0, "psd", 1, 4, 76, "Adobe Photoshop 3.0", "Adobe Photoshop 3.0"},
    {0, "psd", 1, 16, 76, "Adobe Photoshop 3.0", "Adobe Photoshop 3.0"},
    {0, "psd", 1, 32, 76, "Adobe Photoshop 3.0", "Adobe Photoshop 3.0"},
    {0, "ras", 0, 1, 55, "Sun ﾗｽﾀ", "Sun ﾗｽﾀ"},
    {0, "ras", 0, 4, 55, "Sun ﾗｽﾀ", "Sun ﾗｽﾀ"},
    {0, "ras", 0, 8, 55, "Sun ﾗｽﾀ", "Sun ﾗｽﾀ"},
    {0, "ras", 0, 24, 55, "Sun ﾗｽﾀ", "Sun ﾗｽﾀ"},
    {0, "ras", 0, 32, 55, "Sun ﾗｽﾀ", "Sun ﾗｽﾀ"},
    {0, "rle", 1, 1, 6, "ﾋﾞｯﾄﾏｯﾌﾟ(RLE)", "ﾋﾞｯﾄﾏｯﾌﾟ(RLE)"},
    {0, "rle", 1, 4, 6, "ﾋﾞｯﾄﾏｯﾌﾟ(RLE)", "ﾋﾞｯﾄﾏｯﾌﾟ(RLE)"},
    {0, "rle", 1, 8, 6, "ﾋﾞｯﾄﾏｯﾌﾟ(RLE)", "ﾋﾞｯﾄﾏｯﾌﾟ(RLE)"},
    {0, "tga", 0, 8, 4, "TARGA", "TARGA"},
    {0, "tga", 0, 16, 4, "TARGA", "TARGA"},
    {0, "tga", 0, 24, 4, "TARGA", "TARGA"},
    {0, "tga", 0, 32, 4, "TARGA", "TARGA"},
    {0, "tif", 0, 1, 25, "TIFF(CCITT)", "TIFF(CCITT)"},
    {0, "tif", 0, 1, 27, "TIFF(CCITT)", "TIFF(CCITT G3-1d)"},
    {0, "tif", 0, 1, 28, "TIFF(CCITT)", "TIFF(CCITT G3-2d)"},
    {0, "tif", 0, 1, 29, "TIFF(CCITT)", "TIFF(CCITT G4)"},
    {0, "tif", 0, 1, 3, "ﾏﾙﾁﾍﾟｰｼﾞ TIFF", "ﾏﾙﾁﾍﾟｰｼﾞ TIFF"},
    {0, "tif", 0, 1, 3, "TIFF", "TIFF"},
    {0, "tif", 0, 4, 3, "TIFF", "TIFF"},
    {0, "tif", 0, 8, 3, "TIFF", "TIFF"},
    {0, "tif", 0, 16, 3, "TIFF", "TIFF"},
    {0, "tif", 0, 24, 3, "TIFF", "TIFF"},
    {0, "tif", 1, 32, 3, "TIFF", "TIFF"},
    {0, "wmf", 0, 8, 15, "Windows ﾒﾀ", "Windows META File"},
    {0, "wmf", 0, 24, 15, "Windows ﾒﾀ", "Windows META File"},
    {0, "wpg", 0, 1, 54, "Word Perfect", "Word Perfect"},
    {0, "wpg", 0, 4, 54, "Word Perfect", "Word Perfect"},
    {0, "wpg", 0, 8, 54, "Word Perfect", "Word Perfect"},
    {1, "avi", 1, 0, 59, "FILE_AVI", "FILE_AVI"},
    {1, "bin", 1, 0, 12, "FILE_BIN", "FILE_BIN"},
    {1, "bmp", 1, 0, 9, "FILE_BITMAP", "FILE_BITMAP"},
    {1, "buf", 1, 0, 7, "FROM_BUFFER", "FROM_BUFFER"},
    {1, "cmp", 1, 0, 65, "FILE_CMPNOLOSS", "FILE_CMPNOLOSS"},
    {1, "hnd", 1, 0, 13, "FILE_HANDLE", "FILE_HANDLE"},
    {1, "wav", 1, 0, 60, "FILE_WAV", "FILE_WAV"},
};
// clang-format on

namespace {

// Fills the placeholders from left to right with ready-made text, for %d as well, so numbers must
// be converted by the caller. "JPEG", "jpg", "jpg" in the open format give a label ending in
// "(*.jpg)" and the pattern "*.jpg".
std::string Printf(const char* formatUtf8, const char* a, const char* b, const char* c,
                   const char* d = nullptr) {
  // The formats hold only %s and %d conversions of short names.
  const std::string format = Sj(formatUtf8);
  std::string out;
  // Four arguments at most; the open filter uses three and leaves the last one null.
  const char* args[4] = {a, b, c, d};
  int next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // The byte-wise search works on Shift-JIS text because '%' (0x25) lies below the range of
    // second bytes, which starts at 0x40. There is no "%%" escape: any other '%' is copied as it
    // stands.
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      // A placeholder without an argument is dropped from the output.
      if (next < 4 && args[next]) out += args[next];
      ++next;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// The extension runs of the offered rows: (first row of the run).
std::vector<const TPicFormat*> ExtensionRuns() {
  // Only neighbours are compared, so rows with the same extension must stay together in the table;
  // a stray one would put its extension into the open filter twice.
  std::vector<const TPicFormat*> runs;
  const char* last = nullptr;
  for (const TPicFormat& row : PicFormatTable) {
    // Passed over before the comparison: the Skip rows at the table's end repeat "bmp" and "cmp"
    // and would otherwise start new runs.
    if (row.Skip == 1) continue;
    // Compares the text, not the pointers, since equal string literals need not share an address.
    // The first row of a run also supplies the label, so "tif" is shown as "TIFF(CCITT)".
    if (!last || std::strcmp(last, row.Ext) != 0) runs.push_back(&row);
    last = row.Ext;
  }
  return runs;
}

}  // namespace

// NoSave plays no part here, so formats such as "cam" and "pcd" can be opened although they are
// not offered for saving.
std::string OpenFilter() {
  const std::vector<const TPicFormat*> runs = ExtensionRuns();
  std::string out = Sj("画像ﾌｧｲﾙ(全て)|");
  for (size_t i = 0; i < runs.size(); ++i) {
    // Patterns are joined by ';' with none in front of the first: "*.bmp;*.cal;*.cam" and so on.
    out += i == 0 ? "*." : ";*.";
    out += runs[i]->Ext;
  }
  // Closes the pattern of the all-pictures entry; without it the next label would run into the
  // pattern.
  out += '|';
  // One entry for each extension follows, so "bmp" is filter 2 here and filter 4 behind the two
  // document entries.
  for (const TPicFormat* row : runs)
    out += Printf("%s ﾌｧｲﾙ(*.%s)|*.%s|", Sj(row->ShortName), row->Ext, row->Ext);
  return out;
}

// Builds a new vector on each call, but always with the same rows in the same order, so separate
// calls can be indexed alike. Filter 5, for example, is element 4, the one-bit "OS/2 BMP V1" row.
// The pointers lead into the static table and outlive the vector.
std::vector<const TPicFormat*> SaveRows() {
  std::vector<const TPicFormat*> rows;
  for (const TPicFormat& row : PicFormatTable)
    if (row.Skip == 0 && row.NoSave == 0) rows.push_back(&row);
  return rows;
}

// Walks SaveRows itself so that entries and rows cannot drift apart. LongName and the depth keep
// the texts distinct, which the lookup by text in ChosenFile needs: several 24-bit rows share the
// ShortName "JPEG" and differ only in names such as "JPEG YUV 4:4:4" and "JPEG YUV 4:2:2".
std::string SaveFilter() {
  std::string out;
  for (const TPicFormat* row : SaveRows()) {
    // Printf accepts text only, so the depth is converted before it fills the %d.
    const std::string bits = std::to_string(row->Bits);
    out += Printf("%s ﾌｧｲﾙ[%d](*.%s)|*.%s|", Sj(row->LongName), bits.c_str(), row->Ext, row->Ext);
  }
  return out;
}

std::string OpenFilterWithDocuments() {
  // Exactly two document entries stand in front, which is why DoPicFileDlg2 passes 3 as its first
  // picture filter; adding or removing one means changing that number too. The closing '|' lets
  // the picture filter follow directly.
  return std::string(Sj("ﾃｯｻﾘｰ文書(*.lay)|*.lay|ﾃｷｽﾄ ﾌｧｲﾙ(*.txt)|*.txt|")) + OpenFilter();
}

// The order of the entries has to survive this conversion, because ChosenFile counts positions in
// the resulting list.
QStringList QtNameFilters(const std::string& windowsFilterSjis) { return FileDialogFilters(windowsFilterSjis); }

}  // namespace qvn::dialogs
