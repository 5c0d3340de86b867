/*
 * Turns a compiled-in list of effect rows into the shared option table and moves that table to and
 * from an ini file, one comma-text value per row. Saving runs EffectOptionValue and JoinCommaText,
 * loading runs SplitCommaText and ReadEffectOptionValue, so writer and reader must name the fields
 * in the same order and escape the same ones. The loading and saving functions without a path lock
 * one mutex and use the shared table; their overloads with a path take no lock and use what the
 * caller passes.
 */
#include "effectoptions.h"

#include <charconv>
#include <mutex>

#include "qvn/settings/inifile.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace qvn::dialogs {

namespace {

// FitLength is given a field size that counts a terminator, hence the + 1: for a limit of 32 bytes
// it gets 33.
std::string Cut(std::string_view text, size_t maxBytes) { return std::string(text.substr(0, FitLength(text, maxBytes + 1))); }

struct Slider {
  const char* label = "";
  const char* low = "";
  const char* high = "";
  int32_t min = 0, max = 0, value = 0, page = 0, ticks = 0;
};

struct Row {
  const char* key;
  int32_t panels;
  const char* caption;
  const char* comboLabel;
  int32_t preview;
  Slider first, second;
  std::array<int32_t, effect_help::Count> help;
};

constexpr std::array<int32_t, effect_help::Count> kNoHelp{};

// The hue row's captions: three lines each, CR LF between them.
constexpr const char* kHueLow = "赤→青\r\n緑→赤\r\n青→緑";
constexpr const char* kHueHigh = "赤→緑\r\n緑→青\r\n青→赤";

// The position of a row is its effect index, so rows cannot be reordered: HALFTONE must stay at
// index 20 to match effect_index::Halftone. The number after the key adds effect_panel bits, such
// as 5 for Edit1 + ComboBox1 (1 + 4) and 20 for ComboBox1 + FileName (4 + 16). The slider of
// POSTERIZE runs from 2 to 35, starts at 4, has page size 2 and tick frequency 4.
const Row kRows[kEffectOptionCount] = {
    {"ROTATE", 1, "角度指定", "", 1, {"回転角度(度)：", "反時計回り", "時計回り", -180, 180, 0, 10, 30}, {},
     {1230, 0, 1231, 0, 0, 1233, 1234, 1235, 1236}},
    {"SHEAR", 5, "傾き", "傾き方向：", 1, {"傾き角度(度)：", "-45ﾟ", "45ﾟ", -45, 45, 0, 5, 15}, {},
     {1260, 0, 1261, 0, 1262, 1263, 1264, 1265, 1266}},
    {"SIZE", 3, "ｻｲｽﾞ変更", "", 1, {"幅(ﾄﾞｯﾄ)：", "小さく", "大きく", 1, 1, 1, 10, 10},
     {"高さ(ﾄﾞｯﾄ)：", "小さく", "大きく", 1, 1, 1, 10, 10}, {1290, 1290, 1291, 1291, 0, 1292, 1293, 1294, 1295}},
    {"POSTERIZE", 1, "ﾎﾟｽﾀﾗｲｽﾞ", "", 1, {"色数：", "2", "35", 2, 35, 4, 2, 4}, {},
     {1320, 0, 1321, 0, 0, 1322, 1324, 1325, 1326}},
    {"MOSAIC", 1, "ﾓｻﾞｲｸ", "", 1, {"ﾀｲﾙの大きさ(ﾄﾞｯﾄ)：", "細かい", "粗い", 2, 40, 3, 2, 10}, {},
     {1350, 0, 1351, 0, 0, 1352, 1354, 1355, 1356}},
    {"AVERAGE", 1, "ぼかし", "", 1, {"ぼかし度合い：", "弱く", "強く", 2, 50, 5, 2, 5}, {},
     {1380, 0, 1381, 0, 0, 1382, 1384, 1385, 1386}},
    {"MEDIAN", 1, "ﾉｲｽﾞ除去", "", 1, {"ﾉｲｽﾞ除去度合い(ﾄﾞｯﾄ)：", "2", "100", 2, 100, 2, 2, 10}, {},
     {1470, 0, 1471, 0, 0, 1472, 1473, 1474, 1475}},
    {"SHARPEN", 1, "ｼｬｰﾌﾟﾈｽ", "", 1, {"ｼｬｰﾌﾟﾈｽ値：", "ｿﾌﾄ", "ｼｬｰﾌﾟ", -100, 100, 0, 10, 10}, {},
     {1410, 0, 1411, 0, 0, 1412, 1413, 1414, 1415}},
    {"ADDNOISE", 5, "ﾉｲｽﾞ", "ｶﾗｰﾁｬﾈﾙ：", 1, {"ﾉｲｽﾞﾚﾍﾞﾙ：", "", "ざらつく", 1, 100, 10, 10, 10}, {},
     {1440, 0, 1441, 0, 1442, 1443, 1444, 1445, 1446}},
    {"EMBOSS", 5, "ｴﾝﾎﾞｽ", "ｴｯｼﾞ方向：", 1, {"ｴｯｼﾞ高さ：", "浅く", "深く", 0, 100, 50, 10, 10}, {},
     {1500, 0, 1501, 0, 1502, 1503, 1504, 1505, 1506}},
    {"UNDERLAY", 20, "重ね合せ", "背景ﾀｲﾌﾟ：", 0, {}, {}, {0, 0, 0, 0, 1530, 1531, 1532, 1533, 1534}},
    {"EDGE", 1, "", "", 1, {}, {}, kNoHelp},
    {"---", 1, "", "", 1, {}, {}, kNoHelp},
    {"FLT_EMBOSS", 4, "", "ﾌｨﾙﾀ種類：", 1, {}, {}, kNoHelp},
    {"FLT_GRADIENT", 4, "", "ﾌｨﾙﾀ種類：", 1, {}, {}, kNoHelp},
    {"FLT_LAPLACE", 4, "", "ﾌｨﾙﾀ種類：", 1, {}, {}, kNoHelp},
    {"FLT_SOBEL", 4, "", "ﾌｨﾙﾀ種類：", 1, {}, {}, kNoHelp},
    {"FLT_PREWITT", 4, "", "ﾌｨﾙﾀ種類：", 1, {}, {}, kNoHelp},
    {"FLT_SHIFTDIFF", 4, "", "ﾌｨﾙﾀ種類：", 1, {}, {}, kNoHelp},
    {"FLT_LINESEG", 4, "", "ﾌｨﾙﾀ種類：", 1, {}, {}, kNoHelp},
    {"HALFTONE", 5, "ﾊｰﾌﾄｰﾝ", "ﾊｰﾌﾄｰﾝ種類：", 1, {"ﾊﾟﾀｰﾝ回転角度：", "-180ﾟ", "180ﾟ", -180, 180, 0, 10, 30}, {},
     {1560, 0, 1561, 0, 1562, 1563, 1564, 1565, 1566}},
    {"INTENSITY", 1, "明るさ", "", 1, {"輝度ﾚﾍﾞﾙ(x1000)：", "-1000", "1000", -1000, 1000, 0, 10, 100}, {},
     {1630, 0, 1631, 0, 0, 1632, 1633, 1634, 1635}},
    {"CONTRAST", 1, "ｺﾝﾄﾗｽﾄ", "", 1, {"ｺﾝﾄﾗｽﾄ(x1000)：", "-1000", "1000", -1000, 1000, 0, 10, 100}, {},
     {1660, 0, 1661, 0, 0, 1662, 1663, 1664, 1665}},
    {"HISTCONTRAST", 1, "ﾋｽﾄｸﾞﾗﾑ-ｺﾝﾄﾗｽﾄ調整", "", 1,
     {"ｺﾝﾄﾗｽﾄﾚﾍﾞﾙ：", "-1000", "1000", -1000, 1000, 0, 10, 100}, {}, kNoHelp},
    {"HUE", 9, "色相", "", 1, {"ｶﾗｰﾎｲｰﾙ回転角：", kHueLow, kHueHigh, -180, 180, 0, 10, 30}, {},
     {1690, 0, 1691, 0, 0, 1692, 1693, 1694, 1695}},
    {"SATURATION", 1, "彩度", "", 1, {"色の彩度：", "くすむ", "鮮やか", -100, 100, 0, 10, 10}, {},
     {1720, 0, 1721, 0, 0, 1722, 1723, 1724, 1725}},
    {"GAMMACORRECT", 1, "ｶﾞﾝﾏ調整", "", 1, {"ｶﾞﾝﾏ値x100：", "1", "1000", 1, 1000, 100, 10, 100}, {},
     {1750, 0, 1751, 0, 0, 1752, 1753, 1754, 1755}},
    {"INTENSITYDETECT", 3, "輝度範囲の色抽出", "", 1, {"最小ﾚﾍﾞﾙ(0～255)：", "0", "255", 0, 255, 100, 4, 32},
     {"最大ﾚﾍﾞﾙ(0～255)：", "0", "255", 0, 255, 200, 4, 32}, {1770, 1771, 1772, 1772, 0, 1773, 1774, 1775, 1776}},
    {"COLORSEPARATE", 4, "色分解", "", 1, {"色分解の種類："}, {}, kNoHelp},
    {"INTENSITY_CONTRAST", 3, "明るさ・ｺﾝﾄﾗｽﾄ", "", 1, {"明るさ：", "暗く", "明るく", -100, 100, 0, 10, 10},
     {"ｺﾝﾄﾗｽﾄ：", "やわらかく", "くっきりと", -100, 100, 0, 10, 10},
     {1630, 1660, 1631, 1661, 0, 1632, 1633, 1634, 1635}},
};

// Cuts after the conversion, because the limits count CP932 bytes: a kanji takes three bytes in
// the UTF-8 source but two in the table.
std::string S(const char* utf8, size_t max = kEffectTextMax) { return Cut(Utf8ToSjisLossy(utf8), max); }

// The mutex is not recursive, so the overloads with a path, which run while it is held, must not
// lock it again.
std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

TEffectOptionTable BuiltInEffectOptions() {
  TEffectOptionTable t;
  for (int i = 0; i < kEffectOptionCount; ++i) {
    const Row& r = kRows[i];
    TEffectOption& o = t[size_t(i)];
    o.Key = S(r.key, kEffectKeyMax);
    o.Panels = r.panels;
    o.Caption = S(r.caption);
    o.LPnlEdit1 = S(r.first.label), o.LPnlEdit2 = S(r.second.label);
    o.LMinCap1 = S(r.first.low), o.LMinCap2 = S(r.second.low);
    o.LMaxCap1 = S(r.first.high), o.LMaxCap2 = S(r.second.high);
    o.Min1 = r.first.min, o.Min2 = r.second.min, o.Max1 = r.first.max, o.Max2 = r.second.max;
    o.Value1 = r.first.value, o.Value2 = r.second.value;
    o.PageSize1 = r.first.page, o.PageSize2 = r.second.page;
    o.Frequency1 = r.first.ticks, o.Frequency2 = r.second.ticks;
    o.ComboLabel = S(r.comboLabel, kEffectComboLabelMax);
    o.ComboIndex = 0;
    o.HelpContexts = r.help;
    o.Preview = r.preview;
  }
  return t;
}

TEffectOptionTable& EffectOptionTable() {
  static TEffectOptionTable table = BuiltInEffectOptions();
  return table;
}

// Assigns into the existing object, so a reference obtained earlier from EffectOptionTable stays
// valid and shows the built-in values.
void ResetEffectOptionTable() { EffectOptionTable() = BuiltInEffectOptions(); }

std::string EffectOptionsIniPath() { return JoinPath(DataFolder(), kEffectOptionIniName); }

// --- Value format ---------------------------------------------------------------

bool ParseDecimal(std::string_view text, int32_t* value) {
  auto blank = [](char c) { return static_cast<uint8_t>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // std::from_chars takes a minus sign but no plus, so one plus is removed by hand; a second one,
  // as in "++5", is refused below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  // Parsed into a local first, so *value keeps its old content on failure; ReadEffectOptionValue
  // relies on this for the field where it stops.
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *value = v;
  return true;
}

// Keeps a multi-line caption on one ini line. A double-byte CP932 character whose second byte is
// 0x5C gets that byte doubled as well; UnescapeCaption undoes this, so the two must stay
// byte-based together.
std::string EscapeCaption(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string UnescapeCaption(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both bytes of an escape are consumed at once, so a doubled backslash followed by the letter
    // n comes back as a backslash and an n, not as a line feed. A backslash at the very end is
    // copied.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '\\') { out += '\\'; ++i; continue; }
      if (next == 'n') { out += '\n'; ++i; continue; }
      if (next == 'r') { out += '\r'; ++i; continue; }
    }
    out += text[i];
  }
  return out;
}

std::string JoinCommaText(const std::vector<std::string>& fields, size_t maxBytes) {
  // Without the quotes this would be an empty text, which SplitCommaText reads as no field at all.
  if (fields.size() == 1 && fields[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    bool quote = false;
    // Blanks force quotes because the splitter ends a bare field at one: a b would come back as
    // two fields.
    for (char c : f) quote = quote || static_cast<uint8_t>(c) <= 32 || c == '"' || c == ',';
    std::string piece;
    if (quote) {
      piece += '"';
      for (char c : f) {
        if (c == '"') piece += '"';
        piece += c;
      }
      piece += '"';
    } else {
      piece = f;
    }
    // Counts the comma too: with maxBytes 5, ab,cd fits exactly. Stopping at the first field that
    // is too long, rather than skipping it, keeps later fields from moving into its position.
    const size_t needed = (i == 0 ? 0 : 1) + piece.size();
    if (out.size() + needed > maxBytes) break;  // later fields do not fit
    if (i != 0) out += ',';
    out += piece;
  }
  return out;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> fields;
  auto blank = [](char c) { return c != 0 && static_cast<uint8_t>(c) <= 32; };
  size_t p = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (p < n && blank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string field;
    // Inside quotes a doubled quote stands for one and a single quote ends the field. Commas and
    // blanks are taken literally, and without a closing quote the field runs to the end of the
    // text.
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            field += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        field += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && static_cast<uint8_t>(text[p]) > 32 && text[p] != ',') ++p;
      field.assign(text.substr(start, p - start));
    }
    fields.push_back(std::move(field));
    // The comma is optional: blanks alone separate fields too, so 1 2 and 1,2 both give two. Two
    // commas in a row give an empty field between them.
    skipBlanks();
    if (p < n && text[p] == ',') {
      ++p;
      skipBlanks();
      // A comma at the very end leaves no field behind it.
    }
  }
  return fields;
}

std::string EffectOptionValue(const TEffectOption& o) {
  auto num = [](int32_t v) { return std::to_string(v); };
  // Key is left out because it names the ini entry. The four slider end captions are escaped,
  // since the hue row's contain line breaks; ReadEffectOptionValue unescapes the same four.
  std::vector<std::string> f = {num(o.Panels),
                                o.Caption,
                                o.LPnlEdit1,
                                o.LPnlEdit2,
                                EscapeCaption(o.LMinCap1),
                                EscapeCaption(o.LMinCap2),
                                EscapeCaption(o.LMaxCap1),
                                EscapeCaption(o.LMaxCap2),
                                num(o.Min1),
                                num(o.Min2),
                                num(o.Max1),
                                num(o.Max2),
                                num(o.Value1),
                                num(o.Value2),
                                num(o.PageSize1),
                                num(o.PageSize2),
                                num(o.Frequency1),
                                num(o.Frequency2),
                                o.ComboLabel,
                                num(o.ComboIndex)};
  for (int32_t h : o.HelpContexts) f.push_back(num(h));
  // The last field is a number and so is not empty; an empty one would leave a closing comma,
  // which SplitCommaText drops.
  f.push_back(num(o.Preview));
  return JoinCommaText(f);
}

// The two lambdas share the index i and advance it after a successful read. The || chains stop at
// the first failure with the earlier fields already stored: the value 3,abc sets Panels and
// Caption, then fails at LPnlEdit1.
bool ReadEffectOptionValue(std::string_view value, TEffectOption& o) {
  const std::vector<std::string> f = SplitCommaText(value);
  size_t i = 0;
  auto text = [&](std::string& dst, bool escaped) {
    if (i >= f.size()) return false;
    // Unescaping comes before the cut, so the limit counts real bytes and no escape is split.
    dst = Cut(escaped ? UnescapeCaption(f[i]) : f[i], kEffectTextMax);
    ++i;
    return true;
  };
  auto number = [&](int32_t& dst) {
    if (i >= f.size() || !ParseDecimal(f[i], &dst)) return false;
    ++i;
    return true;
  };
  if (!number(o.Panels) || !text(o.Caption, false) || !text(o.LPnlEdit1, false) || !text(o.LPnlEdit2, false) ||
      !text(o.LMinCap1, true) || !text(o.LMinCap2, true) || !text(o.LMaxCap1, true) || !text(o.LMaxCap2, true))
    return false;
  for (int32_t* n : {&o.Min1, &o.Min2, &o.Max1, &o.Max2, &o.Value1, &o.Value2, &o.PageSize1, &o.PageSize2,
                     &o.Frequency1, &o.Frequency2})
    if (!number(*n)) return false;
  if (!text(o.ComboLabel, false) || !number(o.ComboIndex)) return false;
  for (int32_t& h : o.HelpContexts)
    if (!number(h)) return false;
  return number(o.Preview);
}

// --- The ini file ---------------------------------------------------------------

// Values longer than this are cut on reading (the reader's buffer).
constexpr size_t kReadBuffer = 1024;

void LoadSaveEffectOptions(const std::string& iniPath, TEffectOptionTable& table) {
  IniFile ini(iniPath);
  // The file's existence decides the direction for the whole pass: an existing file is read and
  // not written, so a key missing from it is not added here.
  if (FileExists(iniPath)) {
    for (TEffectOption& row : table) {
      char buf[kReadBuffer];
      // A length of zero covers both a missing key and an empty value; the row then keeps what the
      // table held.
      const size_t len = ini.ReadString(kEffectOptionSection, row.Key, "", buf, sizeof buf);
      if (len == 0) continue;
      if (!ReadEffectOptionValue(std::string_view(buf, len), row)) return;
    }
    return;
  }
  for (const TEffectOption& row : table)
    if (!ini.WriteString(kEffectOptionSection, row.Key, EffectOptionValue(row))) return;
}

void LoadSaveEffectOptions() {
  std::lock_guard lock(TableMutex());
  LoadSaveEffectOptions(EffectOptionsIniPath(), EffectOptionTable());
}

bool SaveEffectOption(const std::string& iniPath, const TEffectOption& option) {
  return IniFile(iniPath).WriteString(kEffectOptionSection, option.Key, EffectOptionValue(option));
}

bool SaveEffectOption(int row) {
  if (row < 0 || row >= kEffectOptionCount) return false;
  std::lock_guard lock(TableMutex());
  return SaveEffectOption(EffectOptionsIniPath(), EffectOptionTable()[size_t(row)]);
}

}  // namespace qvn::dialogs
