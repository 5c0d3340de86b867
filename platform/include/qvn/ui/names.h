// Registered window messages and clipboard formats. Both draw their numbers
// (0xC000 to 0xFFFF) from one table shared by every process of the user's
// session: the same name, compared without regard to ASCII case, gives the
// same number everywhere, and a message and a clipboard format of one name
// share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

constexpr uint32_t kFirstRegisteredNumber = 0xC000;
constexpr uint32_t kLastRegisteredNumber = 0xFFFF;
constexpr size_t kMaxRegisteredNameBytes = 255;

// The number of a name (CP932, 1 to 255 bytes, no zero byte); 0 when the
// name is refused or the table is full.
QVN_EXPORT uint32_t RegisterWindowMessageName(std::string_view nameSjis);
QVN_EXPORT uint32_t RegisterClipboardFormatName(std::string_view nameSjis);
// The name registered under a number, as first spelt; nullopt for a number
// that no process of the session registered.
QVN_EXPORT std::optional<std::string> RegisteredName(uint32_t number);

}  // namespace qvn
