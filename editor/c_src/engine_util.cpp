/*
 * Turns typed text, rectangles, sizes, file names and doubles into values that fit the engine's
 * 32-bit fields, and passes messages on to the platform's box. The functions keep no state of
 * their own and need no order of calls. Sums and extents are worked in 64 bits before being
 * narrowed, and text is handled as CP932, where a character may take two bytes.
 */
#include "engine_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"

int EngineShowMessage(Handle32 owner, const char* text, const char* caption, uint32_t flags,
                      uint32_t icon) {
  return qvn::ShowMessageBox(owner, text ? text : "", caption ? caption : "",
                             flags | icon | qvn::MB_SETFOREGROUND, /*beep=*/true);
}

int32_t ParseWideNumber(const char* text) {
  if (!text) return 0;
  constexpr size_t kBuffer = 32;
  char digits[kBuffer];
  size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // Stops one short of the buffer, which leaves room for the terminator.
  while (*p && n < kBuffer - 1) {
    if (qvn::IsImgByte(p[0])) {
      // Full-width digits are 0x82 0x4F ('０') .. 0x82 0x58 ('９'); any other
      // double-byte character, or a lead byte without its trail, ends it.
      if (p[0] != 0x82 || p[1] < 0x4F || p[1] > 0x58) break;
      // 0x82 0x53 gives 0x53 - 0x4F = 4, stored as '4'.
      digits[n++] = static_cast<char>('0' + (p[1] - 0x4F));
      p += 2;
    } else {
      digits[n++] = static_cast<char>(*p++);
    }
  }
  digits[n] = 0;
  // atoi's reading, without its undefined overflow: clamp to 32 bits.
  errno = 0;
  // Reading ends at the first character that cannot continue the number, so "12cm" gives 12 and an
  // empty buffer 0.
  long long v = std::strtoll(digits, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// 400x300 within 200x100 first becomes 200x150, then 133x100: the second test works on the height
// already reduced.
void FitWithin(int64_t& w, int64_t& h, int64_t maxW, int64_t maxH) {
  if (w > maxW && w > 0) {
    h = h * maxW / w;
    w = maxW;
  }
  if (h > maxH && h > 0) {
    w = w * maxH / h;
    h = maxH;
  }
}

void FitAspect(const Rect32& src, Rect32& dst) {
  int64_t sw = static_cast<int64_t>(src.right) - src.left;
  int64_t sh = static_cast<int64_t>(src.bottom) - src.top;
  if (sw == 0 || sh == 0) return;
  int64_t dw = static_cast<int64_t>(dst.right) - dst.left;
  int64_t dh = static_cast<int64_t>(dst.bottom) - dst.top;
  // The divisions are unsigned 32-bit ones, as the sizes were always taken.
  auto udiv = [](int64_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) / static_cast<uint32_t>(b));
  };
  int32_t w, h;
  // Compares dw/sw with dh/sh by cross-multiplying, so no fraction is lost. For a 200x100 source
  // in a 100x100 target, 10000 <= 20000 keeps the width and gives height 10000 / 200 = 50.
  if (std::llabs(dw * sh) <= std::llabs(dh * sw)) {
    w = static_cast<int32_t>(dw);
    h = udiv(dw * sh, sw);
  } else {
    h = static_cast<int32_t>(dh);
    w = udiv(dh * sw, sh);
  }
  dst.right = static_cast<int32_t>(static_cast<int64_t>(dst.left) + w);
  dst.bottom = static_cast<int32_t>(static_cast<int64_t>(dst.top) + h);
}

int32_t RoundBitDepth(int32_t depth) {
  if (depth < 4) return 1;
  if (depth < 8) return 4;
  if (depth < 16) return 8;
  if (depth < 24) return 16;
  return 24;
}

int32_t HasExtension(const char* name, const char* extension) {
  if (!name || !extension) return 0;
  std::string_view n(name), e(extension);
  if (e.size() > n.size()) return 0;
  size_t at = n.size() - e.size();
  // The tail must start on a character, not on the trail byte of one.
  if (at > 0 && qvn::IsTrailPosition(n, at)) return 0;
  return qvn::EqualsNoCase(n.substr(at), e) ? 1 : 0;
}

int32_t IsWindowsNt() { return 1; }
int32_t IsNt4Sp3() { return 0; }

int32_t SaturatingAdd(int32_t v, int64_t by) { return Saturate32(int64_t(v) + by); }

int32_t Saturate32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t SaturatingTrunc(double v) {
  // Only NaN differs from itself. It would fail both range tests below and reach the cast, which
  // is undefined for it.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

