// The effect-option table: one row per effect of the picture-effect editor,
// shaping the effect-parameter dialog (panels, captions, slider ranges,
// remembered values, help contexts). The table lives for the library's
// lifetime and is kept in section [EffectOption] of "Tsly4.ini" in the data
// folder (which plays the program's folder for writing), one key per row.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::dialogs {

// Bits of TEffectOption::Panels: the panels the dialog shows.
namespace effect_panel {
enum : int32_t { Edit1 = 1, Edit2 = 2, ComboBox1 = 4, ColorSample = 8, FileName = 16 };
}

// Indexes of HelpContexts, in the order the row stores them.
namespace effect_help {
enum : int { Edit1, Edit2, TBPnlEdit1, TBPnlEdit2, CBPnlComboBox1, CBCheck, BBOk, BBCancel, BBHelp, Count };
}

// Effect indexes that the dialog sets up specially (the commands use the
// others as well; the row number is the command's effect index).
namespace effect_index {
enum : int32_t {
  Rotate = 0,
  Shear = 1,
  Size = 2,
  Posterize = 3,
  Mosaic = 4,
  Average = 5,
  Median = 6,
  Sharpen = 7,
  AddNoise = 8,
  Emboss = 9,
  Underlay = 10,
  Halftone = 20,
  Intensity = 21,
  Contrast = 22,
  HistContrast = 23,
  Hue = 24,
  Saturation = 25,
  GammaCorrect = 26,
  IntensityDetect = 27,
  ColorSeparate = 28,
  IntensityContrast = 29,
};
}

// Widest texts of a row, in CP932 bytes; longer texts are cut (never inside
// a double-byte character).
constexpr size_t kEffectKeyMax = 35, kEffectTextMax = 32, kEffectComboLabelMax = 35;

// One row; texts are CP932.
struct TEffectOption {
  std::string Key;
  int32_t Panels = 0;
  std::string Caption;
  std::string LPnlEdit1, LPnlEdit2;
  std::string LMinCap1, LMinCap2;
  std::string LMaxCap1, LMaxCap2;
  int32_t Min1 = 0, Min2 = 0, Max1 = 0, Max2 = 0;
  int32_t Value1 = 0, Value2 = 0;
  int32_t PageSize1 = 0, PageSize2 = 0;
  int32_t Frequency1 = 0, Frequency2 = 0;
  std::string ComboLabel;
  int32_t ComboIndex = 0;
  std::array<int32_t, effect_help::Count> HelpContexts{};
  int32_t Preview = 0;

  bool operator==(const TEffectOption&) const = default;
};

constexpr int kEffectOptionCount = 30;
using TEffectOptionTable = std::array<TEffectOption, kEffectOptionCount>;

// The rows as built in.
TEffectOptionTable BuiltInEffectOptions();
// The library's table (built-in values on first use).
TEffectOptionTable& EffectOptionTable();
// Puts the built-in values back (the library's detach hook: a new load
// starts from them).
void ResetEffectOptionTable();

// Section and file of the table.
inline constexpr const char* kEffectOptionSection = "EffectOption";
inline constexpr const char* kEffectOptionIniName = "Tsly4.ini";
// The native path of "Tsly4.ini" in the data folder.
std::string EffectOptionsIniPath();

// Synchronises the table with the ini file: when the file exists, every row
// whose key has a value takes the value's fields; else every row is written
// (which creates the file). Problems end the pass silently: a bad value's
// row keeps the fields read before the bad one, later rows keep theirs.
void LoadSaveEffectOptions();
void LoadSaveEffectOptions(const std::string& iniPath, TEffectOptionTable& table);

// Writes one row's value (the values confirmed with OK are kept this way).
// False when the file could not be written.
bool SaveEffectOption(int row);
bool SaveEffectOption(const std::string& iniPath, const TEffectOption& option);

// --- The value format ---------------------------------------------------------
// The value of a row: its 30 fields after Key as comma text.
std::string EffectOptionValue(const TEffectOption& option);
// Reads a value's fields into the row one by one; false at the first field
// that is missing or not a number (the fields before it are kept).
bool ReadEffectOptionValue(std::string_view value, TEffectOption& option);

// Comma text: fields quoted when they hold a byte <= 32, '"' or ',' (inner
// quotes doubled); a lone empty field is written as "". The whole text is cut
// after the last field that fits into maxBytes.
std::string JoinCommaText(const std::vector<std::string>& fields, size_t maxBytes = 4096);
std::vector<std::string> SplitCommaText(std::string_view text);

// Caption escaping: backslash, line feed and carriage return as "\\", "\n"
// and "\r" (byte by byte); unescaping reverses it, other backslashes stay.
std::string EscapeCaption(std::string_view text);
std::string UnescapeCaption(std::string_view text);

// A decimal number with an optional sign that fits 32 bits, blanks around
// allowed; false for anything else.
bool ParseDecimal(std::string_view text, int32_t* value);

}  // namespace qvn::dialogs
