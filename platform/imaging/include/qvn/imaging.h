// The imaging control: the picture engine under every picture that the
// system loads, saves, converts or paints. One control holds at most one
// picture (a DIB of 1, 4, 8, 16 (5-5-5), 24 or 32 bits per pixel).
//
// Every operation returns 0 when done, else a negative error code (below).
// With EnableMethodErrors on, a failing operation throws ImagingException
// carrying the same code instead of returning it.
//
// Texts (file names) are the system's CP932 bytes.
//
// Quality factor of the save operations: for the JPEG kinds (10, 11, 21 to
// 24, 98) smaller is better: a factor f of 1 to 99 encodes with libjpeg
// quality 100 - f (2 -> 98, 5 -> 95, 20 -> 80), 100 and above with quality 1,
// and 0 or a negative factor means the default factor 20. Every other format
// is lossless and ignores the factor.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qvn/export.h"

namespace qvn {
namespace img {
struct Picture;
}

// Dispatch ids of the control's properties and methods, kept so that calls
// recorded by id find their operation.
namespace imaging_id {
enum : int32_t {
  Bitmap = 1,
  AutoRepaint = 2,
  PaintDither = 6,
  BitmapWidth = 10,
  BitmapHeight = 11,
  BitmapBits = 12,
  EnableMethodErrors = 20,
  DstLeft = 21,
  DstTop = 22,
  DstWidth = 23,
  DstHeight = 24,
  DstClipLeft = 25,
  DstClipTop = 26,
  DstClipWidth = 27,
  DstClipHeight = 28,
  SrcLeft = 29,
  SrcTop = 30,
  SrcWidth = 31,
  SrcHeight = 32,
  InfoWidth = 40,
  InfoHeight = 41,
  InfoBits = 42,
  InfoFormat = 43,
  InfoSizeMem = 45,
  EnableTwainEvent = 47,
  ScaleMode = 56,
  TwainSourceName = 79,
  TwainSourceCount = 88,
  TwainFlags = 89,
  RegionFirst = 99,
  HasRgn = 99,
  RgnLeft = 100,
  RgnTop = 101,
  RgnWidth = 102,
  RgnHeight = 103,
  RgnMarkingMode = 104,
  RgnFrameType = 105,
  Floater = 106,
  FloaterVisible = 107,
  FloaterDstLeft = 108,
  FloaterDstTop = 109,
  FloaterDstWidth = 110,
  FloaterDstHeight = 111,
  RegionLast = 111,
  FloaterWidth = 116,
  FloaterHeight = 117,
  LoadInfoFormat = 123,
  LoadInfoWidth = 124,
  LoadInfoHeight = 125,
  LoadInfoBits = 126,
  LoadInfoFlags = 130,
  BitmapLeft = 136,
  BitmapTop = 137,
  PaintSizeMode = 154,
  PaintZoomFactor = 155,

  EffectFirst = 159,
  Blur = 159,
  Contrast = 161,
  Flip = 163,
  Grayscale = 164,
  HistogramEqualize = 165,
  Hue = 166,
  Intensity = 167,
  Invert = 168,
  Sharpen = 171,
  Saturation = 172,
  Reverse = 173,
  Repaint = 174,
  Mosaic = 175,
  SpatialFilter = 176,
  Save = 178,
  Posterize = 179,
  Rotate = 182,
  Emboss = 183,
  AddNoise = 184,
  IntensityDetect = 185,
  Fill = 186,
  StretchIntensity = 187,
  GammaCorrect = 189,
  Shear = 190,
  EffectLast = 190,
  CreateBitmap = 191,
  Paint = 192,
  GetBitmapDC = 193,
  Halftone = 195,
  ReleaseBitmapDC = 194,
  Size = 196,
  Copy = 197,
  Paste = 198,
  Load = 199,
  SetDIB = 200,
  GetDIB = 201,
  GetDDB = 203,
  ColorRes = 206,
  Capture = 207,
  Underlay = 210,
  Combine = 211,
  SetDstRect = 212,
  SetDstClipRect = 213,
  Crop = 216,
  GetFileInfo = 218,
  GetPalette = 233,
  TwainListSources = 240,
  SaveMemory = 245,
  LoadMemory = 246,
  RegionOpsFirst = 249,
  SetRgnRect = 249,
  SetRgnEllipse = 250,
  SetRgnPolygon = 251,
  SetRgnHandle = 252,
  GetRgnHandle = 253,
  FreeRgn = 254,
  OffsetRgn = 255,
  IsPtInRgn = 256,
  SetFloaterDstRect = 257,
  SetFloaterDstClipRect = 258,
  IsPtInFloater = 259,
  RepaintRect = 265,
  RegionOpsLast = 265,
  TwainSourceNameAt = 294,
};
}  // namespace imaging_id

// File-format codes.
namespace imaging_format {
enum : int16_t {
  Pcx = 1,
  Gif = 2,
  Tif = 3,
  Tga = 4,
  MakerCompressed = 5,
  Bmp = 6,
  FromBuffer = 7,
  FileBitmap = 9,
  Jpeg = 10,
  TifJpeg = 11,
  Bin = 12,
  Handle = 13,
  Os2Bmp = 14,
  Wmf = 15,
  Eps = 16,
  MakerCompressed2 = 20,
  Jpeg411 = 21,
  TifJpeg411 = 22,
  Jpeg422 = 23,
  TifJpeg422 = 24,
  TifCcitt = 25,
  MakerOneBit = 26,
  TifCcittG3_1D = 27,
  TifCcittG3_2D = 28,
  TifCcittG4 = 29,
  MakerOneBitRaw = 30,
  Cals = 50,
  MacPaint = 51,
  Gem = 52,
  Msp = 53,
  Wpg = 54,
  SunRaster = 55,
  Pict = 56,
  PhotoCd = 57,
  Avi = 59,
  Wav = 60,
  EpsTiff = 63,
  EpsWmf = 64,
  MakerLossless = 65,
  FaxG3_1D = 66,
  FaxG3_2D = 67,
  FaxG4 = 68,
  WinFaxG3 = 69,
  WinFaxG4 = 70,
  IocaG3_1D = 71,
  IocaG3_2D = 72,
  IocaG4 = 73,
  Os2Bmp2 = 74,
  Png = 75,
  Psd = 76,
  RawIcaG3_1D = 77,
  RawIcaG3_2D = 78,
  RawIcaG4 = 79,
  FlashPix = 82,
  ExifTifRgb = 96,
  ExifTifYcc = 97,
  ExifJpeg = 98,
};
}  // namespace imaging_format

// Error codes (never -1, 1, 2 or 3, which the picture-source contract uses
// for its own results).
namespace imaging_error {
enum : int16_t {
  Ok = 0,
  Failure = -2,              // an operation failed for no more specific reason
  NoMemory = -3,             // an allocation failed
  NoBitmap = -4,             // the control holds no picture
  InvalidArgument = -5,      // an argument out of range
  FileNotFound = -6,         // the file cannot be opened
  FileRead = -7,             // reading failed
  FileWrite = -8,            // writing or replacing the file failed
  UnknownFormat = -9,        // the content is no format the control knows
  Corrupt = -10,             // a known format whose data is damaged or lies
  TooLarge = -11,            // above kMaxDibPixels, or a block above the memory limit
  FormatNotSupported = -12,  // a format code with no codec here
  BitsNotSupported = -13,    // the format cannot store that depth
  NoPage = -14,              // the page does not exist
  LoadInfoMissing = -15,     // a raw file whose format and size nobody gave
  Clipboard = -16,           // nothing usable on the clipboard, or no clipboard
  BadDc = -17,               // not a live device-context handle
};
}  // namespace imaging_error

// Palette kinds of ColorRes. Kinds 0 and 4 mean "no palette wish": at 1, 4
// and 8 bits they take the optimal palette.
namespace imaging_palette {
enum : int16_t { None = 0, Fixed = 1, Optimal = 2, Direct = 4, System = 8 };
}
// Dithering of ColorRes: 0 none, 1 error diffusion (Floyd-Steinberg),
// 7 ordered (8 x 8 Bayer matrix). Other values are refused.
namespace imaging_dither {
enum : int16_t { None = 0, ErrorDiffusion = 1, Ordered = 7 };
}

// Flags of Combine: the three ways a source rectangle goes into the picture.
namespace imaging_combine {
enum : int32_t {
  Copy = 0x120,              // every pixel copied
  Multiply = 0x300,          // each channel becomes round(dst * src / 255)
  CopyThroughRegion = 0x320  // copied where source and destination regions allow
};
}
// Combine modes of the region operations: how a new shape joins the region.
namespace imaging_region {
enum : int32_t { Set = 1, And = 2, Or = 3, Xor = 4, Diff = 5 };
}

// What later tasks add: each stays a refused operation until then.
enum class ImagingExtension { Effects, RegionsAndFloater };

class QVN_EXPORT ImagingException : public std::exception {
 public:
  explicit ImagingException(int16_t code);
  int16_t code() const { return code_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int16_t code_;
  std::string what_;
};

// The control's class id. The control is part of the platform here: every
// program of the suite writes its class registration (HKEY_CLASSES_ROOT
// "CLSID\{...}") at start, so that a host's check for the registered class
// holds from a user's first start on. False when the registry cannot be
// written; an existing registration is kept as it is.
inline constexpr const char* kImagingControlClsid = "{00070000-B1BA-11CE-ABC6-F5B2E79D9E3F}";
QVN_EXPORT bool RegisterImagingControlClass();

class QVN_EXPORT ImagingControl {
 public:
  ImagingControl();
  ~ImagingControl();
  ImagingControl(const ImagingControl&) = delete;
  ImagingControl& operator=(const ImagingControl&) = delete;

  // --- Bitmap and its properties -------------------------------------------
  // The control's own DIB handle of its picture (0 when empty). It stays the
  // control's and lives until the picture changes.
  uint32_t bitmap();
  // Takes a copy of a DIB handle as the picture; 0 empties the control.
  int16_t setBitmap(uint32_t hdib);
  bool hasBitmap() const;
  int32_t bitmapWidth() const;
  int32_t bitmapHeight() const;
  int16_t bitmapBits() const;

  bool enableMethodErrors() const { return methodErrors_; }
  void setEnableMethodErrors(bool on) { methodErrors_ = on; }
  bool autoRepaint() const { return autoRepaint_; }
  void setAutoRepaint(bool on) { autoRepaint_ = on; }
  bool paintDither() const { return paintDither_; }
  void setPaintDither(bool on) { paintDither_ = on; }
  int16_t paintSizeMode() const { return paintSizeMode_; }
  void setPaintSizeMode(int16_t m) { paintSizeMode_ = m; }
  float paintZoomFactor() const { return paintZoomFactor_; }
  void setPaintZoomFactor(float f) { paintZoomFactor_ = f; }
  int16_t scaleMode() const { return scaleMode_; }
  void setScaleMode(int16_t m) { scaleMode_ = m; }

  // --- File information (set by getFileInfo) -------------------------------
  int16_t infoFormat() const { return infoFormat_; }
  float infoWidth() const { return infoWidth_; }
  float infoHeight() const { return infoHeight_; }
  int16_t infoBits() const { return infoBits_; }
  int32_t infoSizeMem() const { return infoSizeMem_; }

  // --- Load information (answered by the OnLoadInfo handler) ---------------
  int16_t loadInfoFormat() const { return loadInfoFormat_; }
  void setLoadInfoFormat(int16_t f) { loadInfoFormat_ = f; }
  float loadInfoWidth() const { return loadInfoWidth_; }
  void setLoadInfoWidth(float w) { loadInfoWidth_ = w; }
  float loadInfoHeight() const { return loadInfoHeight_; }
  void setLoadInfoHeight(float h) { loadInfoHeight_ = h; }
  int16_t loadInfoBits() const { return loadInfoBits_; }
  void setLoadInfoBits(int16_t b) { loadInfoBits_ = b; }
  int32_t loadInfoFlags() const { return loadInfoFlags_; }
  void setLoadInfoFlags(int32_t f) { loadInfoFlags_ = f; }
  // Called when a load meets content no codec recognises (a raw FAX file):
  // the handler sets the LoadInfo properties (format 66, 67 or 68, width,
  // height) or leaves the format 0 to let the load fail.
  void setOnLoadInfo(std::function<void(ImagingControl&)> handler) { onLoadInfo_ = std::move(handler); }

  // Largest side the caller needs of the next loads (0: the full picture).
  // A JPEG is then decoded at the smallest of the scales 1/8, 2/8 .. 8/8 whose
  // larger side still reaches it; other formats load in full. The caller
  // resizes to the exact size it wants.
  int32_t loadMaxSide() const { return loadMaxSide_; }
  void setLoadMaxSide(int32_t side) { loadMaxSide_ = side < 0 ? 0 : side; }

  // --- Operations -----------------------------------------------------------
  // Loads a file; bits 0 keeps the stored depth, else the picture is reduced
  // to (or widened to) that depth. Pages count from 1; 0 means the first.
  // The page count argument is accepted and ignored (one picture at a time).
  int16_t load(std::string_view file, int16_t bits = 0, int16_t page = 0, int16_t pages = -1);
  // Reads format, size and depth of a file without decoding it.
  int16_t getFileInfo(std::string_view file, int16_t page = 0);
  // Loads from a global memory block (size 0: the whole block).
  int16_t loadMemory(uint32_t hmem, int16_t bits, int16_t page, int32_t size);
  // Saves into a new global memory block, which the caller frees.
  int16_t saveMemory(uint32_t* hmem, int16_t format, int16_t bits, int16_t quality, int32_t* size);
  // Saves to a file (written to a temporary name, then renamed over it).
  // bits 0 keeps the picture's depth. Appending pages is not offered.
  int16_t save(std::string_view file, int16_t format, int16_t bits, int16_t quality,
               bool multiPage = false);
  // Takes a copy of a DIB handle (the caller keeps its handle).
  int16_t setDib(uint32_t hdib);
  // A new DIB handle with a copy of the picture (the caller frees it); 0
  // when the control is empty, in either error mode.
  uint32_t getDib();
  int16_t createBitmap(float width, float height, int16_t bits);
  // flag 0: nearest neighbour, keeps depth and palette; flag 1: resampled
  // (area average when shrinking, bilinear when growing); a picture below 16
  // bits becomes 24 bits.
  int16_t size(float width, float height, int16_t flag);
  int16_t colorRes(int16_t bits, int16_t paletteKind, int16_t dither, int16_t colors);
  // Turns clockwise by hundredths of a degree. resize: the bitmap grows to
  // hold the whole turned picture, else it keeps its size about the centre.
  // Uncovered pixels take the fill colour (0x00BBGGRR).
  int16_t rotate(int32_t hundredths, bool resize, uint32_t fillColor);
  int16_t fill(uint32_t color);
  int16_t crop(float left, float top, float width, float height);
  // Grey shades: 8 bits with a 256-entry grey palette (the only depth taken).
  int16_t grayscale(int16_t bits = 8);
  // Blurs the picture with a box of size x size pixels (24 and 32 bits).
  int16_t average(int16_t size);
  // Pixel effects (their meaning in effects.h); the picture becomes 24 bits
  // (32 stays 32).
  int16_t flip();
  int16_t reverse();
  int16_t invert();
  int16_t gammaCorrect(int32_t gammaX100);
  int16_t posterize(int32_t levels);
  int16_t intensity(int32_t thousandths);
  int16_t contrast(int32_t thousandths);
  int16_t hue(int32_t degrees);
  int16_t saturation(int32_t thousandths);
  int16_t stretchIntensity();
  int16_t histogramEqualize();
  int16_t mosaic(int32_t size);
  int16_t sharpen(int32_t thousandths);
  int16_t spatialFilter(int32_t kind);
  int16_t emboss(int32_t direction, int32_t depth);
  int16_t addNoise(int32_t level, int32_t channel);
  int16_t intensityDetect(int32_t low, int32_t high);
  // Carries the region along, like flip, reverse, rotate, size and crop.
  int16_t shear(int32_t hundredths, int32_t direction, uint32_t fillColor);
  int16_t halftone(int32_t type, int32_t hundredths);
  // The underlay is a DIB handle (another control's Bitmap); the caller keeps it.
  int16_t underlay(uint32_t hdib, int32_t flags);

  // --- Combine ---------------------------------------------------------------
  // Puts the rectangle of a DIB (a handle; another control's Bitmap names
  // that control's region too) from (srcLeft, srcTop) into the picture at
  // (left, top, width, height) by the flags of imaging_combine; the
  // rectangle is cut to both pictures. A picture below 24 bits is widened
  // first.
  int16_t combine(float left, float top, float width, float height, uint32_t srcDib, float srcLeft,
                  float srcTop, int32_t flags);

  // --- Display rectangles (window pixels) and the picture's origin ----------
  // A picture of another size resets them: the source rectangle to the whole
  // picture, the destination and its clip to the picture's size at the zoom
  // factor (their left and top kept).
  float dstLeft() const;
  float dstTop() const;
  float dstWidth() const;
  float dstHeight() const;
  float dstClipLeft() const;
  float dstClipTop() const;
  float dstClipWidth() const;
  float dstClipHeight() const;
  float srcLeft() const;
  float srcTop() const;
  float srcWidth() const;
  float srcHeight() const;
  // One side at a time (a value that is not finite, or a negative size,
  // is refused with -5).
  int16_t setDstLeft(float v);
  int16_t setDstTop(float v);
  int16_t setDstWidth(float v);
  int16_t setDstHeight(float v);
  int16_t setDstClipLeft(float v);
  int16_t setDstClipTop(float v);
  int16_t setDstClipWidth(float v);
  int16_t setDstClipHeight(float v);
  int16_t setSrcLeft(float v);
  int16_t setSrcTop(float v);
  int16_t setSrcWidth(float v);
  int16_t setSrcHeight(float v);
  int16_t setDstRect(float left, float top, float width, float height);
  int16_t setDstClipRect(float left, float top, float width, float height);
  int16_t setSrcRect(float left, float top, float width, float height);
  float bitmapLeft() const;
  float bitmapTop() const;
  void setBitmapLeft(float v);
  void setBitmapTop(float v);

  // --- Region (picture pixels) ---------------------------------------------
  // Pixel effects change only the pixels of the region when there is one;
  // flip, reverse, rotate, shear, size and crop carry it along. It stays over
  // other changes of the picture until it is freed.
  bool hasRgn() const;
  float rgnLeft() const;  // its bounding rectangle; 0 without a region
  float rgnTop() const;
  float rgnWidth() const;
  float rgnHeight() const;
  // Marking by the mouse in the view: 0 none, 1 rectangle, 4 free-hand.
  int16_t rgnMarkingMode() const;
  int16_t setRgnMarkingMode(int16_t mode);
  // Frame of the region in the view: 0 none, 2 a moving dashed frame.
  int16_t rgnFrameType() const;
  int16_t setRgnFrameType(int16_t type);
  // The new shape joins the region by a mode of imaging_region.
  int16_t setRgnRect(float left, float top, float width, float height, int32_t mode);
  int16_t setRgnEllipse(float left, float top, float width, float height, int32_t mode);
  int16_t setRgnPolygon(const std::vector<std::pair<int32_t, int32_t>>& points, int32_t mode);
  // A region handle of the drawing layer moved by (x, y); the caller keeps it.
  int16_t setRgnHandle(uint32_t hrgn, float x, float y, int32_t mode);
  // A new region handle of the region (the caller deletes it); 0 without one.
  uint32_t getRgnHandle();
  int16_t freeRgn();
  int16_t offsetRgn(float dx, float dy);
  bool isPtInRgn(float x, float y) const;

  // --- Floater: a picture above the picture, placed in window pixels --------
  // The control's own DIB handle of the floater (0 without one), kept until
  // the floater changes.
  uint32_t floater();
  // Takes a copy of a DIB as the floater; 0 drops it. The control's own
  // Bitmap handle with a region picks up the region's bounding rectangle.
  // The window rectangle keeps its left and top and takes the floater's
  // size at the display zoom (DstWidth / SrcWidth).
  int16_t setFloater(uint32_t hdib);
  int32_t floaterWidth() const;
  int32_t floaterHeight() const;
  bool floaterVisible() const;
  void setFloaterVisible(bool on);
  float floaterDstLeft() const;
  float floaterDstTop() const;
  float floaterDstWidth() const;
  float floaterDstHeight() const;
  int16_t setFloaterDstLeft(float v);
  int16_t setFloaterDstTop(float v);
  int16_t setFloaterDstWidth(float v);
  int16_t setFloaterDstHeight(float v);
  int16_t setFloaterDstRect(float left, float top, float width, float height);
  // The floater shows only within its clip rectangle (window pixels); an
  // empty one clips nothing.
  int16_t setFloaterDstClipRect(float left, float top, float width, float height);
  float floaterDstClipLeft() const;
  float floaterDstClipTop() const;
  float floaterDstClipWidth() const;
  float floaterDstClipHeight() const;
  // A window point within the floater's rectangle and clip.
  bool isPtInFloater(float x, float y) const;
  // Asks the view to repaint a rectangle of window pixels (the handler set
  // below; without one nothing is shown and it does nothing).
  int16_t repaintRect(float left, float top, float width, float height, bool erase);
  void setOnRepaint(std::function<void(ImagingControl&, int32_t, int32_t, int32_t, int32_t, bool)> handler);
  // Paints the picture stretched onto the rectangle of a device context.
  int16_t paint(uint32_t hdc, float left, float top, float width, float height);
  // Takes a rectangle (logical units) of a device context's pixels as a
  // 24-bit picture. A context of 0 means the X screen (screen pixels; what
  // lies beyond the screen is black): Failure without an X server.
  int16_t capture(uint32_t hdc, float left, float top, float width, float height);
  // A device context over a 32-bit copy of the picture; releasing it takes
  // the drawing back at the picture's depth. 0 when empty.
  uint32_t getBitmapDc();
  int16_t releaseBitmapDc();
  int16_t repaint();
  // Clipboard: the picture as an image; paste takes an image from it.
  int16_t copy(int32_t flags = 0);
  int16_t paste(int32_t flags = 0);
  bool canPaste() const;

  // --- TWAIN sources: the scanners and cameras that SANE reports ------------
  // The control acquires nothing itself; it names the sources, and the
  // acquisition program opens the one the source name gives.
  // Fills the source list with the names of the devices SANE finds, in its
  // order; a name without an exact CP932 form is left out. `window` would own
  // a question; the listing asks none. 0 done; Failure when SANE cannot be
  // used (the list is then empty).
  int16_t twainListSources(uint32_t window);
  int16_t twainSourceCount() const { return static_cast<int16_t>(twainSources_.size()); }
  // The name (CP932) of a listed source; "" for an index outside the list.
  std::string twainSourceNameAt(int16_t index) const;
  const std::string& twainSourceName() const { return twainSourceName_; }
  void setTwainSourceName(std::string_view nameSjis) { twainSourceName_ = std::string(nameSjis); }
  int32_t twainFlags() const { return twainFlags_; }
  void setTwainFlags(int32_t flags) { twainFlags_ = flags; }
  bool enableTwainEvent() const { return twainEvent_; }
  void setEnableTwainEvent(bool on) { twainEvent_ = on; }

  // Extension points of later tasks; refused until they exist.
  int16_t unsupported(ImagingExtension what);

 private:
  struct Impl;
  int16_t fail(int16_t code);
  // Runs an effect that replaces the picture in place of the old one.
  int16_t effect(const std::function<int16_t(Impl&)>& replace);
  // An effect whose pixels outside the region keep their values.
  int16_t pixelEffect(const std::function<int16_t(const img::Picture&, img::Picture*)>& op);
  // A geometric operation of the picture and the same one of the region.
  int16_t carryingEffect(const std::function<int16_t(const img::Picture&, img::Picture*)>& op,
                         const std::function<int16_t(const img::Picture&, img::Picture*)>& regionOp);
  int16_t done(int16_t code) { return code == 0 ? 0 : fail(code); }
  int16_t decodeBytes(const uint8_t* data, size_t size, int16_t bits, int16_t page);
  void pictureChanged();

  std::unique_ptr<Impl> d_;
  bool methodErrors_ = true;
  bool autoRepaint_ = true;
  bool paintDither_ = false;
  int16_t paintSizeMode_ = 0;
  float paintZoomFactor_ = 100.f;
  int16_t scaleMode_ = 0;
  int16_t infoFormat_ = 0;
  float infoWidth_ = 0, infoHeight_ = 0;
  int16_t infoBits_ = 0;
  int32_t infoSizeMem_ = 0;
  int16_t loadInfoFormat_ = 0;
  float loadInfoWidth_ = 0, loadInfoHeight_ = 0;
  int16_t loadInfoBits_ = 0;
  int32_t loadInfoFlags_ = 0;
  int32_t loadMaxSide_ = 0;
  std::function<void(ImagingControl&)> onLoadInfo_;
  std::vector<std::string> twainSources_;
  std::string twainSourceName_;
  int32_t twainFlags_ = 0;
  bool twainEvent_ = false;
};

// The X screen, for screen capture (capture with no device context). It
// is reached over $DISPLAY, whichever platform Qt runs on.
struct ScreenRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};
// True when an X server answers: the screen can be captured.
QVN_EXPORT bool ScreenCaptureAvailable();
// The whole screen; all 0 without an X server.
QVN_EXPORT ScreenRect ScreenBounds();
// The top-level frame under a screen point (a window manager's frame with
// its window, or the window where nothing frames it); the whole screen over
// the desktop.
QVN_EXPORT ScreenRect ScreenWindowAt(int32_t x, int32_t y);

// The extension of a file name (lower case, no dot) that goes with a format
// code, or "" for codes without a file form.
QVN_EXPORT const char* ImagingFormatExtension(int16_t format);
// True when this build has a reader / a writer for the format code.
QVN_EXPORT bool ImagingCanRead(int16_t format);
QVN_EXPORT bool ImagingCanWrite(int16_t format);

}  // namespace qvn
