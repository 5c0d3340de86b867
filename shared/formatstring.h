// Expansion of date formats in template texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/text/datetime.h"

namespace qvn::shared {

// Expands a CP932 template: parts between single quotes are date-time
// formats of `now`, parts between double quotes formats of `now` plus
// `days`; everything else stays as written. Lines split at CR, LF or CR LF
// and every output line ends with CR LF.
std::string ExpandDateTemplate(std::string_view text, const DateTimeParts& now, int32_t days);

// The buffer size that FormatString assumes for a caller's buffer: callers
// hand in at least this much (the sample-sentence reader's 1024 bytes), or
// at least their own text with its terminating zero when that is longer.
constexpr size_t kFormatStringBufferSize = 1024;

}  // namespace qvn::shared
