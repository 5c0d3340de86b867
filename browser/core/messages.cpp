/*
 * Builds the CP932 texts of the message boxes and shows a text under the common caption. The Msg
 * functions only return text; showing it is a separate call to LxMessage with a style. Names and
 * titles are joined in byte for byte, so they must already be CP932.
 */
#include "messages.h"

#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"

namespace lorvex {

const char* LxCaption() { return qvn::Sj("ﾛｰｳﾞｪｸｽ"); }

int LxMessage(uint32_t owner, std::string_view textSjis, uint32_t style, bool beep) {
  return qvn::ShowMessageBox(owner, textSjis, LxCaption(), style | qvn::MB_SETFOREGROUND, beep);
}

std::string MsgDllNotFound(std::string_view name) {
  return qvn::SjStr("DLLﾌｧｲﾙ ") + std::string(name) + qvn::Sj(" が見つかりません。再ｲﾝｽﾄｰﾙしてください。");
}

// The code follows the whole not-found text: error 126 ends it with "(126)".
std::string MsgDllNotLoadable(std::string_view candidate, uint32_t error) {
  return MsgDllNotFound(candidate) + "(" + std::to_string(error) + ")";
}

std::string MsgDllBindFailed(std::string_view name) {
  return qvn::SjStr("DLLﾌｧｲﾙ ") + std::string(name) + qvn::Sj(" の読み込みに失敗しました。再ｲﾝｽﾄｰﾙしてください。");
}

const char* MsgUnsupported() { return qvn::Sj("ｻﾎﾟｰﾄされていない機能を実行しようとしました"); }

std::string MsgListFailed(int32_t result) {
  return qvn::SjStr("画像一覧の取得に失敗しました(") + std::to_string(result) + ")";
}

std::string MsgAlbumNotReady(std::string_view title) {
  return qvn::SjStr("「") + std::string(title) + qvn::Sj("」のｱﾙﾊﾞﾑの準備ができていません");
}

// Ends by asking whether to resume, so the box needs a style that offers a choice of buttons.
const char* MsgListAborted() { return qvn::Sj("読み込みを中止しました。\r\n再開しますか？"); }

std::string MsgPictureFailed(int32_t result) {
  return qvn::SjStr("画像の取得に失敗しました(") + std::to_string(result) + ")";
}

}  // namespace lorvex
