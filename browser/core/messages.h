// The browser's message texts (CP932) and its one way of showing them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lorvex {

// Caption of every box of the engine.
const char* LxCaption();

// A box with the browser's caption, MB_SETFOREGROUND added, the icon's
// sound first unless told otherwise. Returns the button chosen.
int LxMessage(uint32_t owner, std::string_view textSjis, uint32_t style, bool beep = true);

std::string MsgDllNotFound(std::string_view name);
std::string MsgDllNotLoadable(std::string_view candidate, uint32_t error);
std::string MsgDllBindFailed(std::string_view name);
const char* MsgUnsupported();
std::string MsgListFailed(int32_t result);
std::string MsgAlbumNotReady(std::string_view title);
const char* MsgListAborted();
std::string MsgPictureFailed(int32_t result);

}  // namespace lorvex
