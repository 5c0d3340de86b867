#include "layout_legacy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "edit_mouse.h"
#include "edit_undo.h"
#include "engine_file.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "engine_window.h"
#include "folder_tables.h"
#include "font_list.h"
#include "item_kind.h"
#include "item_list.h"
#include "item_read.h"
#include "item_templates.h"
#include "layout_context.h"
#include "matrix.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"

namespace {

constexpr std::string_view kSignatureV1("[QVN-TESSALY-BIN 1.00]\n\x1a", 24);

std::string& CurrentFolder() {
  static std::string folder;
  return folder;
}
std::string& PreviousFolder() {
  static std::string folder;
  return folder;
}
LegacyStop g_stop;

constexpr const char* kReasonDamaged = "ﾍﾟｰｼﾞの形式が違うか、壊れています";
constexpr const char* kReasonTooMany = "ﾍﾟｰｼﾞ数が多すぎます";

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The start directory of the engine in CP932 (empty when it has none or
// it cannot be written in CP932).
std::string StartFolder() {
  return qvn::SjisFromNativePath(EngineStartDirectory()).value_or(std::string());
}

const std::string& Current() {
  if (CurrentFolder().empty()) CurrentFolder() = StartFolder();
  return CurrentFolder();
}

enum class Block { Read, End, Damaged };

// Reads as many bytes as the 1.00 signature has: how many were read, and
// whether they are the signature.
uint32_t ReadSignature(int fd, bool* isSignature) {
  char signature[kSignatureV1.size()];
  const uint32_t got = ReadHuge(fd, signature, sizeof signature);
  *isSignature = got == sizeof signature && std::string_view(signature, sizeof signature) == kSignatureV1;
  return got;
}

// Whether a block begins at the file's position (which stays).
bool NextIsBlock(int fd) {
  bool isSignature = false;
  lseek(fd, -static_cast<off_t>(ReadSignature(fd, &isSignature)), SEEK_CUR);
  return isSignature;
}

// One page block into the current page; End when the file ends where the
// block would begin.
Block ReadBlock(LayoutContext* context, int fd) {
  LayoutPage* page = LayoutCurrentPage(context);
  if (!page) return Block::Damaged;
  bool isSignature = false;
  const uint32_t got = ReadSignature(fd, &isSignature);
  if (!isSignature) {
    lseek(fd, -static_cast<off_t>(got), SEEK_CUR);
    return got == 0 ? Block::End : Block::Damaged;
  }
  LayoutPage image;
  if (ReadHuge(fd, &image, sizeof image) != sizeof image) {
    lseek(fd, -static_cast<off_t>(got), SEEK_CUR);
    return Block::Damaged;
  }
  // The stored page's name and paper replace the new page's; what the
  // running editor holds in the page (its list, its cursor) does not.
  LayoutPageClearStored(image);
  image.dragMode = 0;
  *page = image;
  ItemNode* items = nullptr;
  const int32_t read = ItemListRead(context, fd, &items);
  page->items = ListToId(ListReverse(items));
  if (read) {
    page->header.matrix = MatIdentity();
    MatInvert(page->header.matrix, page->header.inverse);
  }
  ItemListRepairFonts(ListFromId(page->items));
  context->loaded = 1;
  return read ? Block::Read : Block::Damaged;
}

// Frees the context with its pages, leaving the window's drop registration
// alone (the window stays with the document).
void FreeContext(LayoutContext* context) {
  for (int slot = kPageSlots - 1; slot >= 0; --slot)
    if (LayoutPage* page = LayoutPageAt(context, slot)) LayoutDropPage(context, page, 0);
  const EngineId thumbnail = context->thumbnail;
  context->thumbnail = 0;
  ItemDelete(context, EngineGet<ItemHeader>(thumbnail));
  UndoFree(context);
  EngineFree(context);
}

}  // namespace

void LayoutPageClearStored(LayoutPage& page) {
  page.items = 0;
  page.currentItem = 0;
  page.cursor = 0;
  page.enteredPolyline = 0;
  page.tool = kToolSelect;
  page.paperWidth = std::clamp(page.paperWidth, 0, kMaxPaperSize);
  page.paperHeight = std::clamp(page.paperHeight, 0, kMaxPaperSize);
  // A paper under a millimetre is none the paper form could set: the page
  // takes the size of the table's entry its paper name selects, or the
  // postcard's for the free entry (whose size is this run's, not the
  // file's) or a name the table does not know. The name stays.
  if (page.paperWidth < kMinPaperSize || page.paperHeight < kMinPaperSize) {
    char name[sizeof page.paperName];
    std::memcpy(name, page.paperName, sizeof name);
    int entry = PaperIndexOfName(name, sizeof name);
    if (entry < 0 || entry == kFreePaperIndex) entry = 0;
    page.paperWidth = PaperTable[entry].width;
    page.paperHeight = PaperTable[entry].height;
  }
}

const char* ChangeDirectory(const char* folder) {
  if (!folder) return nullptr;
  PreviousFolder() = WithSlash(Current());
  std::string next = folder;
  if (!next.empty() && next[0] != '/') next = WithSlash(StartFolder()) + next;
  if (!next.empty()) {
    // A root keeps its slash; any other folder is held without one.
    while (next.size() > 1 && next.back() == '/') next.pop_back();
    CurrentFolder() = next;
  }
  return PreviousFolder().c_str();
}

std::string EngineResolvePath(const char* path) {
  const std::string native = qvn::NativePathFromSjis(path ? path : "");
  if (!native.empty() && native[0] == '/') return native;
  return qvn::JoinPath(qvn::NativePathFromSjis(Current()), native);
}

LegacyStop LayoutLegacyStop() { return g_stop; }

int32_t PageReadLegacy(LayoutContext* context, int fd) {
  return context && ReadBlock(context, fd) == Block::Read ? 1 : 0;
}

LayoutContext* LayoutReadPages(Handle32 window, int fd) {
  qvn::WaitCursor wait;
  g_stop = {};
  LayoutContext* context = LayoutContextNew(window);
  if (!context) return nullptr;
  if (!LayoutAddPage(context) || ReadBlock(context, fd) != Block::Read) {
    FreeContext(context);
    return nullptr;
  }
  for (int32_t block = 2;; ++block) {
    const int32_t lastRead = context->currentIndex;
    LayoutPage* page = LayoutAddPage(context);
    if (!page) {
      // A hundred pages: the rest is not read, and a further block there is
      // a page the document lacks.
      if (NextIsBlock(fd)) g_stop = {block, kReasonTooMany};
      break;
    }
    const Block result = ReadBlock(context, fd);
    if (result == Block::Read) continue;
    LayoutDropPage(context, page, 0);
    // The last page read stays the current one.
    context->currentIndex = lastRead;
    context->currentPage = context->pages[lastRead];
    // A clean end of the file is the document's end; anything else there
    // is reported by the caller.
    if (result == Block::Damaged) g_stop = {block, kReasonDamaged};
    break;
  }
  return context;
}

LayoutContext* LayoutLoadFile(Handle32 window, const char* path) {
  if (!path) return nullptr;
  const char* layFolder = LayFolderPath(0);
  const std::string previous = layFolder && layFolder[0] ? ChangeDirectory(layFolder) : std::string();
  const std::string native = EngineResolvePath(path);
  if (!previous.empty()) ChangeDirectory(previous.c_str());
  // Not blocking: a pipe would wait for a writer; only a plain file is read.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  LayoutContext* context = LayoutReadPages(window, fd);
  ::close(fd);
  if (context && !LayoutCurrentPage(context)) {
    FreeContext(context);
    return nullptr;
  }
  return context;
}

LayoutContext* LayoutLoadLegacy(Handle32 window, const char* path, LayoutContext* context) {
  if (!HasExtension(path, ".lay")) return context;
  if (context && LayoutFirstUsedPage(context, nullptr) && context->modified &&
      EngineShowMessage(window, qvn::Sj("現在の ﾃﾞｰﾀ が失われます。よろしいですか？"), qvn::Sj("ﾃﾞｰﾀ 読み込み"),
                        qvn::MB_YESNO, qvn::MB_ICONQUESTION) != qvn::IDYES)
    return context;
  LayoutContext* fresh = LayoutLoadFile(window, path);
  if (!fresh) return nullptr;
  if (context) FreeContext(context);
  if (fresh->window) Windows().InvalidateRect(fresh->window, nullptr, 1);
  return fresh;
}
