// The faces the system offers and the font files behind them: the Japanese
// faces of the documents map to the IPA fonts, other installed families come
// from fontconfig, anything else falls back to IPA P Gothic. Each file is
// opened once and shared by FreeType, HarfBuzz and Qt.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include <hb-ft.h>
#include <hb.h>

#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "gdi/font_internal.h"
#include "qvn/text/text.h"

namespace qvn {
namespace {

// The Japanese faces of the documents and the IPA families that draw them.
struct TableFace {
  const char* name;    // UTF-8
  // Looked up among the installed families through FileOfFamily(), so a missing family leads to
  // the fallback file.
  const char* family;  // fontconfig family
  uint8_t pitchAndFamily;
};
constexpr TableFace kTableFaces[] = {
    {"ＭＳ 明朝", "IPAMincho", FIXED_PITCH | FF_MODERN},
    {"ＭＳ ゴシック", "IPAGothic", FIXED_PITCH | FF_MODERN},
    {"ＭＳ Ｐ明朝", "IPAPMincho", VARIABLE_PITCH | FF_ROMAN},
    {"ＭＳ Ｐゴシック", "IPAPGothic", VARIABLE_PITCH | FF_SWISS},
};
constexpr const char* kFallbackFamily = "IPAPGothic";

// Set up once at first use and kept for the life of the process. Null if FreeType fails to start,
// which OpenFile() checks before it loads anything.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Installed families: CP932 name (upper-cased for lookup) to file.
struct Installed {
  std::vector<std::string> names;                  // CP932, in list order
  // The path behind a name. Keys are upper-cased so that lookups ignore ASCII case, while names
  // keeps the original spelling for listing.
  std::map<std::string, std::string> files;        // upper-cased CP932 name -> path
  std::map<std::string, bool> japanese;            // upper-cased CP932 name -> has ja
};

// Built once at first use, so fonts installed later are not seen. If fontconfig can't start, all
// three containers stay empty and lookups end in the fallback.
const Installed& InstalledFamilies() {
  static const Installed inst = [] {
    Installed in;
    if (!FcInit()) return in;
    FcPattern* pat = FcPatternCreate();
    // Restricts the list to outline fonts; OpenFile() refuses faces that can't be scaled anyway.
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_LANG, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> found;
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* f = set->fonts[i];
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(f, FC_INDEX, 0, &index);
        if (index != 0) continue;  // one face per file: the first
        FcLangSet* langs = nullptr;
        const bool ja = FcPatternGetLangSet(f, FC_LANG, 0, &langs) == FcResultMatch &&
                        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
        FcChar8* fam = nullptr;
        // A font may carry several family names, for example in different languages. Each usable
        // one becomes its own entry for the same file.
        for (int k = 0; FcPatternGetString(f, FC_FAMILY, k, &fam) == FcResultMatch; ++k) {
          const std::string utf8 = reinterpret_cast<const char*>(fam);
          // Only names that a 32-byte CP932 field holds as they are.
          if (!RoundTripsThroughSjis(utf8)) continue;
          const std::optional<std::string> sj = Utf8ToSjis(utf8);
          // 31 bytes leave room for the terminating zero in the 32-byte field. Names starting with
          // '@' are left out because that prefix selects the vertical variant of a face.
          if (!sj || sj->empty() || sj->size() > 31 || (*sj)[0] == '@') continue;
          // The strings belong to the font set, so they are copied here before the set is
          // destroyed.
          found.push_back({*sj, {reinterpret_cast<const char*>(file), ja}});
        }
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // Sorting fixes the list order and settles duplicates: the first entry for a key is kept, and
    // between equal names that is the one with the lowest path. The result so doesn't depend on
    // the order fontconfig reports.
    std::sort(found.begin(), found.end());
    for (auto& [name, fileJa] : found) {
      const std::string key = AsciiUpper(name);
      if (in.files.count(key)) continue;
      // The same file under several families: prefer the regular style's.
      in.names.push_back(name);
      in.files[key] = fileJa.first;
      in.japanese[key] = fileJa.second;
    }
    return in;
  }();
  return inst;
}

// Returns an empty string for a family that isn't installed; callers take that as the signal to
// fall back.
std::string FileOfFamily(const char* family) {
  const auto& files = InstalledFamilies().files;
  auto it = files.find(AsciiUpper(family));
  if (it != files.end()) return it->second;
  return {};
}

// The file of the fallback face: IPA P Gothic, else what fontconfig offers
// for Japanese text.
std::string FallbackFile() {
  // Worked out once and kept. The result may be empty when no font matches at all, and FaceFile()
  // then returns null.
  static const std::string path = [] {
    std::string p = FileOfFamily(kFallbackFamily);
    if (!p.empty()) return p;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
    if (!pat) return p;
    // Both substitutions have to be applied before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    if (FcPattern* m = FcFontMatch(nullptr, pat, &res)) {
      FcChar8* file = nullptr;
      // The path is copied because the string belongs to the matched pattern, destroyed next.
      if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) p = reinterpret_cast<const char*>(file);
      FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return p;
  }();
  return path;
}

// The table is in UTF-8 but callers pass CP932, so each entry is converted before comparing. Null
// means that the name is not in the table.
const TableFace* TableFaceOf(std::string_view cp932) {
  for (const TableFace& t : kTableFaces)
    if (EqualsNoCase(cp932, Sj(t.name))) return &t;
  return nullptr;
}

// The table is asked first, so its faces use the IPA files even if a font of the same name is
// installed. The name must come without the '@' prefix, which FaceFile() removes.
std::string FileOfFace(std::string_view name) {
  if (const TableFace* t = TableFaceOf(name)) {
    std::string p = FileOfFamily(t->family);
    return p.empty() ? FallbackFile() : p;
  }
  const auto& files = InstalledFamilies().files;
  auto it = files.find(AsciiUpper(name));
  return it != files.end() ? it->second : FallbackFile();
}

std::shared_ptr<FontFile> OpenFile(const std::string& path) {
  static std::mutex mu;
  // Never destroyed: the Qt fonts made from the files must not outlive the
  // application object at exit.
  static auto& open = *new std::map<std::string, std::shared_ptr<FontFile>>;
  // Held through the whole load, so two threads asking for the same path get the same object
  // instead of parsing the file twice.
  std::lock_guard<std::mutex> lock(mu);
  auto it = open.find(path);
  if (it != open.end()) return it->second;
  std::shared_ptr<FontFile> f;
  QFile qf(QString::fromStdString(path));
  if (Library() && qf.open(QIODevice::ReadOnly)) {
    auto file = std::make_shared<FontFile>();
    file->path = path;
    // FreeType reads from this buffer without copying it, so the bytes must stay unchanged for as
    // long as the face exists. Keeping both in one FontFile ties them together.
    file->bytes = qf.readAll();
    FT_Face face = nullptr;
    if (!file->bytes.isEmpty() &&
        FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(file->bytes.constData()),
                           static_cast<FT_Long>(file->bytes.size()), 0, &face) == 0) {
      if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
      } else {
        // Has to be set before the measurements below, since advance() returns 0 while ft is null.
        file->ft = face;
        // HarfBuzz takes its own reference to the face.
        file->hb = hb_ft_font_create_referenced(face);
        file->upem = face->units_per_EM ? face->units_per_EM : 1000;
        file->ascent = face->ascender;
        // FreeType counts the descender as negative below the baseline; descents are kept positive
        // here.
        file->descent = -face->descender;
        file->emDescent = file->upem / 8;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
          // The Windows metrics replace the general ones when they aren't both zero, because GDI
          // cell heights are built on them.
          if (os2->usWinAscent + os2->usWinDescent > 0) {
            file->ascent = os2->usWinAscent;
            file->descent = os2->usWinDescent;
          }
          if (os2->sTypoDescender < 0) file->emDescent = -os2->sTypoDescender;
          if (os2->xAvgCharWidth > 0) file->avgWidth = os2->xAvgCharWidth;
        }
        // Japanese faces are measured in half-width cells: the average
        // width is half the advance of a kana.
        const uint32_t kana = FT_Get_Char_Index(face, 0x3042);
        file->japanese = kana != 0;
        // In a font with a kana advance of 2048 units the average becomes 1024. Without kana the
        // width of 'x' is taken, replacing the OS/2 average, and half an em is the last resort if
        // nothing positive was found.
        if (kana) file->avgWidth = file->advance(kana) / 2.0;
        else if (const uint32_t x = FT_Get_Char_Index(face, 'x')) file->avgWidth = file->advance(x);
        if (file->avgWidth <= 0) file->avgWidth = file->upem / 2.0;
        f = std::move(file);
      }
    }
  }
  // Failures are stored too, as null, so an unreadable or unusable file is tried once and not on
  // each request.
  open[path] = f;
  return f;
}

}  // namespace

// Returns 0, the missing glyph, for codepoint 0 or a character the font lacks. For vertical text
// the nominal glyph is swapped for its upright-column form if the font has one.
uint32_t FontFile::glyph(uint32_t cp, bool vertical) {
  if (!ft || cp == 0) return 0;
  const uint32_t nominal = FT_Get_Char_Index(ft, cp);
  if (!vertical || !hb || !nominal) return nominal;
  auto it = vertGlyphs.find(cp);
  if (it != vertGlyphs.end()) return it->second;
  // The vertical alternates ('vert', 'vrt2'), asked of the font directly
  // (horizontal shaping with the features switched on).
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_codepoints(buf, &cp, 1, 0, 1);
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_buffer_set_script(buf, HB_SCRIPT_HAN);
  hb_buffer_set_language(buf, hb_language_from_string("ja", -1));
  const hb_feature_t features[] = {{HB_TAG('v', 'e', 'r', 't'), 1, 0, ~0u},
                                   {HB_TAG('v', 'r', 't', '2'), 1, 0, ~0u}};
  hb_shape(hb, buf, features, 2);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  // After shaping, the codepoint field holds a glyph index. Anything but a single nonzero glyph
  // means no usable alternate, so the nominal one stays. The outcome is cached either way, as
  // shaping is costly for one character.
  const uint32_t g = n == 1 && info[0].codepoint ? info[0].codepoint : nominal;
  hb_buffer_destroy(buf);
  vertGlyphs[cp] = g;
  return g;
}

// The result is in unscaled font units, so it holds for every size; callers multiply by the scale.
// Errors count as width 0.
int32_t FontFile::advance(uint32_t g) {
  FT_Fixed adv = 0;
  if (!ft || FT_Get_Advance(ft, g, FT_LOAD_NO_SCALE, &adv) != 0) return 0;
  return static_cast<int32_t>(adv);
}

const QRawFont& FontFile::raw(double pixelSize) {
  // Sizes are keyed in 64ths of a pixel: 12.5 becomes 800. Sizes that round to the same key share
  // the font made for the first of them.
  const int64_t key = std::llround(pixelSize * 64);
  auto it = raws_.find(key);
  if (it != raws_.end()) return *it->second;
  // Keeps the cache from growing without limit. Clearing it ends the references handed out before,
  // so a caller should not hold one across a request for another size.
  if (raws_.size() > 64) raws_.clear();
  auto r = std::make_shared<QRawFont>(bytes, pixelSize, QFont::PreferNoHinting);
  return *(raws_[key] = std::move(r));
}

int32_t FontInstance::charAdvance(std::string_view ch) const {
  const uint32_t g = file->glyph(CodepointOf(ch), false);
  // Rounding happens per character, so text widths are sums of whole pixels, as in GDI.
  return static_cast<int32_t>(std::lround(file->advance(g) * scale() * sx));
}

uint32_t CodepointOf(std::string_view ch) {
  const std::u16string u = SjisToUtf16(ch);
  // Anything that isn't exactly one UTF-16 unit yields 0, which glyph() turns into the missing
  // glyph.
  if (u.size() != 1) return 0;
  return u[0];
}

size_t CharLength(std::string_view text, size_t i) {
  // A lead byte at the very end counts as one byte, so loops that step by this length can't run
  // past the text.
  return i + 1 < text.size() && IsImgByte(text[i]) ? 2 : 1;
}

// Splits off the '@' that asks for vertical glyphs, then finds and opens the file. The flag is set
// even when the result is null; vertical may be null if the caller doesn't need it.
std::shared_ptr<FontFile> FaceFile(std::string_view face, bool* vertical) {
  const bool v = !face.empty() && face[0] == '@';
  if (vertical) *vertical = v;
  if (v) face.remove_prefix(1);
  const std::string path = FileOfFace(face);
  return path.empty() ? nullptr : OpenFile(path);
}

std::string FontFileOfFace(std::string_view face) {
  auto f = FaceFile(face, nullptr);
  return f ? f->path : std::string();
}

std::shared_ptr<FontInstance> ResolveFont(const LOGFONTA& lf) {
  bool vertical = false;
  // The field may be full without a terminating zero, so the length is bounded by its size.
  const std::string name(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
  auto file = FaceFile(name, &vertical);
  if (!file) return nullptr;
  auto f = std::make_shared<FontInstance>();
  f->file = file;
  f->vertical = vertical;
  const double cell = double(file->ascent + file->descent);
  // Heights and widths come from files: anything beyond a few thousand
  // pixels draws nothing useful, and unclamped ones overflow the integer
  // metrics below.
  constexpr double kMaxExtent = 16384;
  // A negative height gives the em size directly, a positive one the whole cell. With 2048 units
  // per em and a cell of 2560, height 20 gives an em of 16 pixels. Zero selects 12.
  if (lf.lfHeight < 0) f->em = -double(lf.lfHeight);
  else if (lf.lfHeight > 0) f->em = double(lf.lfHeight) * file->upem / cell;
  else f->em = 12;
  f->em = std::min(f->em, kMaxExtent);
  const double s = f->scale();
  f->height = static_cast<int32_t>(std::lround(cell * s));
  f->ascent = static_cast<int32_t>(std::lround(file->ascent * s));
  // Taken as the remainder so that ascent and descent always add up to the height. With 15.5 and
  // 3.5 pixels, separate rounding would give 16 + 4 = 20 for a cell of 19; this gives 16 + 3.
  f->descent = f->height - f->ascent;
  const double avg = file->avgWidth * s;
  const double width = std::min(std::fabs(double(lf.lfWidth)), kMaxExtent);
  // Stretches the glyphs horizontally until the average matches the requested width: 10 asked for
  // and 8 natural give 1.25. Width 0 leaves sx at its default, and the sign is ignored.
  if (width != 0 && avg > 0) f->sx = width / avg;
  f->aveWidth = static_cast<int32_t>(std::lround(width != 0 ? width : avg));
  f->maxWidth = static_cast<int32_t>(std::lround(file->ft->max_advance_width * s * f->sx));
  f->weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  f->italic = lf.lfItalic != 0;
  f->underline = lf.lfUnderline != 0;
  f->strikeOut = lf.lfStrikeOut != 0;
  f->escapement = lf.lfEscapement;
  return f;
}

// The list is built once: the table faces, their '@' variants, then the installed families. Names
// differing only in case appear once, with the earlier spelling.
const std::vector<std::string>& FaceNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    auto add = [&out](const std::string& n) {
      for (const std::string& o : out)
        if (EqualsNoCase(o, n)) return;
      out.push_back(n);
    };
    for (const TableFace& t : kTableFaces) add(Sj(t.name));
    for (const TableFace& t : kTableFaces) add(std::string("@") + Sj(t.name));
    const Installed& in = InstalledFamilies();
    for (const std::string& n : in.names) {
      add(n);
      // Only names of up to 30 bytes get an '@' variant, since the prefix must fit the 31 usable
      // bytes as well.
      if (n.size() < 31 && in.japanese.at(AsciiUpper(n))) add("@" + n);
    }
    return out;
  }();
  return names;
}

void FillTextMetrics(const FontInstance& f, TEXTMETRICA& tm) {
  tm = TEXTMETRICA{};
  tm.tmHeight = f.height;
  tm.tmAscent = f.ascent;
  tm.tmDescent = f.descent;
  // The part of the cell beyond the em: height 20 with an em of 16 gives 4. It never goes below 0,
  // even if the cell is smaller than the em.
  tm.tmInternalLeading = std::max(0, f.height - static_cast<int32_t>(std::lround(f.em)));
  tm.tmAveCharWidth = f.aveWidth;
  tm.tmMaxCharWidth = f.maxWidth;
  tm.tmWeight = f.weight;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = f.italic;
  tm.tmUnderlined = f.underline;
  tm.tmStruckOut = f.strikeOut;
  tm.tmCharSet = f.file->japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET;
  // TMPF_VECTOR | TMPF_TRUETYPE, and the low bit set for variable pitch.
  const bool fixed = FT_IS_FIXED_WIDTH(f.file->ft) ||
                     (f.file->japanese && f.file->advance(f.file->glyph('A', false)) * 2 ==
                                              f.file->advance(f.file->glyph(0x3042, false)));
  tm.tmPitchAndFamily = static_cast<uint8_t>(0x06 | (fixed ? 0 : 1));
}

void DescribeFace(const std::string& name, LOGFONTA& lf, TEXTMETRICA& tm) {
  lf = LOGFONTA{};
  // The '@' stays in the field so that ResolveFont() sees the vertical request; it is removed just
  // for the table lookup, whose names don't have it.
  CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, name);
  const std::string_view bare = name[0] == '@' ? std::string_view(name).substr(1) : std::string_view(name);
  const TableFace* t = TableFaceOf(bare);
  lf.lfHeight = 16;
  lf.lfWeight = FW_NORMAL;
  lf.lfOutPrecision = 3;   // stroke
  lf.lfClipPrecision = 2;  // stroke
  lf.lfQuality = 1;        // draft
  tm = TEXTMETRICA{};
  // If no font file can be opened, the metrics stay zero and the fields set above remain as they
  // are.
  if (auto f = ResolveFont(lf)) {
    FillTextMetrics(*f, tm);
    lf.lfCharSet = tm.tmCharSet;
    // Table faces report their fixed pitch and family whatever file draws them. Others get just
    // the pitch, from the low bit that FillTextMetrics() sets for variable width.
    lf.lfPitchAndFamily = t ? t->pitchAndFamily
                            : static_cast<uint8_t>((tm.tmPitchAndFamily & 1) ? VARIABLE_PITCH : FIXED_PITCH);
  }
  if (t) lf.lfCharSet = SHIFTJIS_CHARSET;
}

}  // namespace qvn

namespace qvn {

// Uses the same name lookup as the GDI side, so Qt widgets and recorded text draw a face from the
// same file.
QFont QtFontOfFace(std::string_view face, int pixelSize) {
  // Each font file is given to Qt once; its family names are kept.
  static std::map<std::string, QString> families;
  QFont font;
  const std::string file = FontFileOfFace(face);
  if (!file.empty()) {
    auto it = families.find(file);
    if (it == families.end()) {
      const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file));
      const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
      // A file that Qt rejects is remembered with an empty name, so it isn't registered again; the
      // font then keeps Qt's default family.
      it = families.emplace(file, names.isEmpty() ? QString() : names.first()).first;
    }
    if (!it->second.isEmpty()) font.setFamily(it->second);
  }
  // Qt needs a positive pixel size, so zero and negative sizes become 12.
  font.setPixelSize(pixelSize > 0 ? pixelSize : 12);
  return font;
}

}  // namespace qvn
