// The browser link: the picture-album browser as a picture chooser of the
// host program. The browser is driven through its automation object and
// hands each chosen picture to the hidden link window by WM_COPYDATA.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvn/export.h"

// One folder of the caller's array; an entry whose RootPath is null or
// empty ends the array. Native pointers, natural C layout.
struct TAlbumRec {
  const char* RootPath;  // CP932
  const char* Title;     // CP932
  int32_t Kind;          // not read by the link
};
static_assert(offsetof(TAlbumRec, RootPath) == 0);
static_assert(offsetof(TAlbumRec, Title) == sizeof(void*));
static_assert(offsetof(TAlbumRec, Kind) == 2 * sizeof(void*));
static_assert(sizeof(TAlbumRec) == (sizeof(void*) == 8 ? 24 : 12));

// Called once per received picture: the DIB handle passes to the callee
// (who frees it with GlobalFree); the name is valid during the call only.
using TBrowserPictureProc = void (*)(uint32_t picture, const char* fileName);
// Called when the browser closes and when the link ends; code is 0.
using TBrowserClosedProc = void (*)(int32_t code);

// Starts the browser and opens the folders in it; in modal use waits for
// one picture. A DIB handle only in modal use without a picture callback.
QVN_API uint32_t OpenLorvex(uint32_t owner, const char* activeAlbum, const TAlbumRec* albums, int32_t modal,
                            TBrowserPictureProc onPicture, TBrowserClosedProc onClose);
// Shows or hides the attached browser; nonzero when its window is visible.
QVN_API int32_t ShowLorvex(int32_t visible);
// Ends the link; always 1.
QVN_API int32_t CloseLorvex();

namespace qvn::dialogs {

// The copy-data codes of the hand-over.
constexpr uintptr_t COPYDATA_FILENAME = 1;
constexpr uintptr_t COPYDATA_PICTURE = 2;
constexpr uintptr_t COPYDATA_CLOSED = 99;

// The hidden link window that receives the browser's copy-data blocks,
// made on first need.
uint32_t LinkWindow();
// Deletes the link form and forgets the link (the module's detach hook).
void ForgetBrowserLink();

}  // namespace qvn::dialogs
