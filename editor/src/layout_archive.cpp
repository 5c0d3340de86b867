#include "layout_archive.h"

#include <algorithm>
#include <cstring>

#include "cntr_item.h"
#include "font_list.h"
#include "item_dispatch.h"
#include "item_forms.h"
#include "item_kinds.h"
#include "item_list.h"
#include "item_templates.h"
#include "layout_context.h"
#include "layout_legacy.h"
#include "matrix.h"
#include "page_thumbnail.h"
#include "print_form.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"

using namespace std::string_view_literals;

const std::string_view kSignatureV1 = "[QVN-TESSALY-BIN 1.00]\n\x1a"sv;
const std::string_view kSignatureV2 = "[QVN-TESSALY-BIN 2.00]\n\x1a"sv;
const std::string_view kSignatureV3 = "[QVN-TESSALY-BIN 3.00]\n\x1a"sv;
static_assert("[QVN-TESSALY-BIN 3.00]\n\x1a"sv.size() == kSignatureSize);

namespace {

// The settings a reader takes from a stored context: print offsets, zoom,
// grid and ruler display, the mark and printing flags, base page hidden,
// loaded, grid settings (byte offsets 424 to 479).
constexpr size_t kSettingsFirst = offsetof(LayoutContext, printOffsetX);
constexpr size_t kSettingsEnd = offsetof(LayoutContext, gridOriginY) + sizeof(int32_t);
static_assert(kSettingsFirst == 424 && kSettingsEnd == 480);
constexpr int32_t kMaxGridSpacing = 10000;  // mm

int VersionOf(std::string_view s) {
  if (s == kSignatureV3) return 3;
  if (s == kSignatureV2) return 2;
  if (s == kSignatureV1) return 1;
  return 0;
}

LayoutContext StoredContext(const LayoutContext& context) {
  LayoutContext image = context;
  image.window = image.dc = image.paintDc = 0;
  image.currentPage = 0;
  std::memset(image.pages, 0, sizeof image.pages);
  image.document = 0;
  image.thumbnail = 0;
  // What is written is what is saved: the file holds no unsaved changes
  // (the document clears its own flag only once the save has succeeded).
  image.modified = 0;
  return image;
}

// The base page's thumbnail: a picture made for the occasion on the current
// page (in no list) holding the current page's picture, written in the
// picture form with an empty frame and deleted again. When it cannot be
// had, or its form fails (before writing anything), the block goes on
// without it.
void WriteThumbnail(LayoutContext* context, ArchiveWriter& out) {
  LayoutPage* page = LayoutCurrentPage(context);
  if (!page) return;
  const Handle32 dib = RenderContextThumbnail(context);
  if (!dib) return;
  PictureItem* thumbnail = PictureItemCreate(page, 0, 0);
  if (!thumbnail) {
    GlobalFree(dib);
    return;
  }
  thumbnail->frame = Rect32{0, 0, 0, 0};
  thumbnail->dib = dib;  // the item's now: deleted with it
  WriteThumbnailForm(*thumbnail, out);
  PictureItemDelete(context, thumbnail);
}

bool WritePageBlock(LayoutContext& context, LayoutPage& page, bool basePage, ArchiveWriter& out) {
  out.Write(kSignatureV3.data(), kSignatureSize);
  const LayoutContext contextImage = StoredContext(context);
  out.Write(&contextImage, sizeof contextImage);
  page.tool = 0;  // saving switches every page to the select tool
  LayoutPage pageImage = page;
  // Pointer and handle fields of a page image mean nothing outside the
  // process that wrote it (and must never reach a live block of this one).
  LayoutPageClearStored(pageImage);
  out.Write(&pageImage, sizeof pageImage);
  if (basePage) WriteThumbnail(&context, out);
  if (!WriteItemForms(ListFromId(page.items), out)) return false;
  out.WriteInt32(kItemListEnd);
  return true;
}

void TakeStoredSettings(LayoutContext& context, const LayoutContext& image) {
  std::memcpy(reinterpret_cast<unsigned char*>(&context) + kSettingsFirst,
              reinterpret_cast<const unsigned char*>(&image) + kSettingsFirst, kSettingsEnd - kSettingsFirst);
  context.pageCount = image.pageCount;
  context.basePageNotPrinted = image.basePageNotPrinted;
  context.fastDrawing = image.fastDrawing;
  // A grid spacing (mm) beyond ten metres is no grid anyone set; held there,
  // the spacing in page units (ten times it) stays far inside 32 bits.
  context.gridX = std::clamp(context.gridX, -kMaxGridSpacing, kMaxGridSpacing);
  context.gridY = std::clamp(context.gridY, -kMaxGridSpacing, kMaxGridSpacing);
  // The print offsets are what the print form can set (0.1 mm): a file's
  // larger shift would move the page off the paper.
  constexpr int32_t kMaxPrintOffset = tsly::kMaxOffsetMm * 10;
  context.printOffsetX = std::clamp(context.printOffsetX, -kMaxPrintOffset, kMaxPrintOffset);
  context.printOffsetY = std::clamp(context.printOffsetY, -kMaxPrintOffset, kMaxPrintOffset);
  // The printing flag means a paint for a printer under way; a layout read
  // is shown on the view.
  context.printing = 0;
}

// Reads one page block into the page (the context's current page); the
// page count of the block in *pageCount.
bool ReadPageBlock(LayoutContext* context, LayoutPage* page, ArchiveReader& in, int32_t* pageCount) {
  char signature[kSignatureSize];
  if (!in.Read(signature, sizeof signature)) return false;
  const int version = VersionOf(std::string_view(signature, sizeof signature));
  if (version == 0) return false;
  context->fileVersion = static_cast<uint8_t>(version);
  if (version == 1) return false;  // the old-format loader's files
  LayoutContext contextImage;
  LayoutPage pageImage;
  if (!in.Read(&contextImage, sizeof contextImage) || !in.Read(&pageImage, sizeof pageImage)) return false;
  TakeStoredSettings(*context, contextImage);
  *pageCount = contextImage.pageCount;
  // No paper is larger than ten metres: held there, the grid drawn over it
  // stays a few thousand lines whatever the file says.
  LayoutPageClearStored(pageImage);
  *page = pageImage;
  ItemNode* items = nullptr;
  const bool read = ReadItemList(context, in, &items);
  if (read) {
    page->items = ListToId(items);
    page->header.matrix = MatIdentity();
    MatInvert(page->header.matrix, page->header.inverse);
  }
  ItemListRepairFonts(ListFromId(page->items));
  context->loaded = 1;
  return read;
}

}  // namespace

int32_t WriteLayout(LayoutContext* context, ArchiveWriter& out) {
  if (!context) return 0;
  qvn::WaitCursor wait;
  int32_t used = 0;
  for (int slot = 0; slot < kPageSlots; ++slot) used += LayoutPageAt(context, slot) ? 1 : 0;
  context->pageCount = used;
  for (int slot = 0; slot < kPageSlots; ++slot)
    if (LayoutPage* page = LayoutPageAt(context, slot); page && !WritePageBlock(*context, *page, slot == 0, out))
      return 0;
  return 1;
}

void DiscardReadLayout(LayoutContext* context) {
  if (!context) return;
  tsly::FreeClientStore(context);
  context->window = 0;  // closing must leave the engine's drop window alone
  LayoutClose(context, 0);
}

LayoutContext* ReadLayoutBlocks(Handle32 window, ArchiveReader& in, bool* allRead, LayoutReadStop* stop) {
  *allRead = false;
  qvn::WaitCursor wait;
  if (!EngineInitTemplates()) return nullptr;
  LayoutContext* context = LayoutContextNew(window);
  LayoutPage* page = context ? LayoutAddPage(context) : nullptr;
  int32_t count = 0;
  if (!page || !ReadPageBlock(context, page, in, &count)) {
    DiscardReadLayout(context);
    return nullptr;
  }
  // The page count of the first block says how many blocks follow; a count
  // below 1 says nothing, and the blocks are read while there are any (the
  // loop "while n is not 1" of the format never reaches 1 then). Such pages
  // end where the next bytes are no block: the client items follow there.
  const bool openEnded = count < 1;
  bool all = true;
  int blocks = 1;
  for (int64_t left = count; openEnded ? VersionOf(in.Peek(kSignatureSize)) != 0 : left > 1; --left) {
    page = LayoutAddPage(context);
    int32_t ignored = 0;
    if (!page || !ReadPageBlock(context, page, in, &ignored)) {
      if (page) LayoutDropPage(context, page, 0);
      all = false;
      if (stop) {
        stop->page = blocks + 1;
        stop->reason = !page               ? "ﾍﾟｰｼﾞ数が多すぎます"
                       : !in.fault().empty() ? in.fault()
                       : in.ranShort()       ? "ﾌｧｲﾙの終わりに到達しました"
                                             : "ﾃﾞｰﾀが正しくありません";
      }
      break;
    }
    ++blocks;
  }
  if (LayoutPage* current = LayoutCurrentPage(context)) current->currentItem = 0;
  ItemDeselect(context, nullptr);
  context->printable = Rect32{0, 0, 0, 0};
  *allRead = all;
  return context;
}

LayoutContext* ReadLayout(Handle32 window, ArchiveReader& in) {
  bool allRead = false;
  return ReadLayoutBlocks(window, in, &allRead);
}
