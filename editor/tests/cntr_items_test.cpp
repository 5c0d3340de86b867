// OLE 2 client items of a layout: inserted from files under the lowest free
// key, kept while a page or the undo store shows them, pasted under keys of
// their own, saved with their storages byte for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <map>
#include <set>

#include "archive_stream.h"
#include "cntr_commands.h"
#include "cntr_item.h"
#include "engine_host.h"
#include "edit_clipboard.h"
#include "edit_commands.h"
#include "edit_undo.h"
#include "item_dispatch.h"
#include "item_kinds.h"
#include "layout_archive.h"
#include "layout_clipboard.h"
#include "layout_context.h"
#include "layout_file.h"
#include "paste_special.h"
#include "ole1build.h"
#include "pdfcheck.h"
#include "print_run.h"
#include "qvn/gdi/emf.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/compound_file.h"
#include "qvn/system/process.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "sample_items.h"
#include "testenv.h"
#include "main_frame.h"
#include "tsly_doc.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

// Drives object records through insert, paste, delete, undo, save, reopen, copy and print, and
// checks that the records on a page and the items in the document's client store still agree. A
// test works on the layout opened for it and often on a second one, handing objects over through
// the clipboard or a saved file. The message box hook, the engine host and the clipboard are
// shared by the whole process, so setup claims them and teardown gives the hook and the host back.
// Layouts listed in the fixture are closed there too.
class CntrItems : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    SetEngineHost(&host_);  // copies of records ask the shell for their key
    // Answering with IDOK keeps a box from waiting for a user. The texts pile up in boxes_, so a
    // test can check both the words and that no other box appeared.
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return qvn::IDOK;
    });
    dir_ = qvn::test::MakeTempDir("cntr");
    note_ = dir_ + "/メモ.txt";
    qvn::test::WriteFile(note_, "a file that is no picture");
    ctx_ = Open();
    // The clipboard outlives a test, so what an earlier one copied must not be there to paste.
    qvn::ClipboardClear();
  }
  void TearDown() override {
    for (LayoutContext* c : contexts_) {
      // The undo store can still show client items, so it is released before the layout and its
      // client store. The document number is copied out first because FreeClientStore needs it
      // after LayoutClose has ended the context.
      UndoFree(c);
      const uint32_t document = c->document;
      LayoutClose(c, 0);
      FreeClientStore(document);
    }
    qvn::SetMessageBoxHook(previous_);
    SetEngineHost(nullptr);
  }
  LayoutContext* Open() {
    contexts_.push_back(LayoutOpen(0, 0));
    return contexts_.back();
  }
  // Takes over a context opened elsewhere, such as by LoadLayoutFile. Pass each context once, and
  // none that came from Open, or TearDown would close it twice.
  LayoutContext* Keep(LayoutContext* c) {
    contexts_.push_back(c);
    return c;
  }
  LayoutPage* Page(LayoutContext* c = nullptr) { return LayoutCurrentPage(c ? c : ctx_); }
  // Sets both the selected flag and the page's current item, so that commands going by either see
  // the same record. The item must be on the current page of the context given.
  void SelectOnly(ItemHeader* item, LayoutContext* c = nullptr) {
    ItemDeselect(c ? c : ctx_, nullptr);
    item->selected = 1;
    Page(c)->currentItem = EngineIdOf(item);
  }
  // Lists the object records of the current page in list order. The cast relies on the header
  // standing at the start of CntrItem, and the pointers are good only while the items stay on the
  // page.
  std::vector<CntrItem*> Records(LayoutContext* c = nullptr) {
    std::vector<CntrItem*> out;
    for (ItemHeader* item : Items(Page(c)))
      if (item->kind == kItemCntr) out.push_back(reinterpret_cast<CntrItem*>(item));
    return out;
  }
  std::vector<std::string> boxes_;
  std::string dir_, note_;
  LayoutContext* ctx_ = nullptr;
  std::vector<LayoutContext*> contexts_;
  qvn::MessageBoxHook previous_;
  // Registered by address in SetUp, hence TearDown sets the host to null before this member goes.
  ShellEngineHost host_;
};

// A cached presentation stream of a standard clipboard format (w x h in
// HIMETRIC), as an object's storage holds it.
std::string Presentation(uint32_t format, int32_t w, int32_t h, const std::string& data) {
  std::string s;
  // Ten 32-bit words make a 40-byte header, and the last of them is the length of the data that
  // follows. A size of 2540 x 1270 is 1 x 0.5 inch.
  for (uint32_t v : {0xFFFFFFFFu, format, 4u, 1u, 0xFFFFFFFFu, 0u, 0u, uint32_t(w), uint32_t(h), uint32_t(data.size())})
    s.append(reinterpret_cast<const char*>(&v), 4);
  return s + data;
}

std::vector<qvn::CompoundEntry> StorageWithPresentation(const std::string& presentation) {
  // The entry with the empty path is the root storage itself, with sixteen bytes of its own; the
  // presentation is a stream directly under it.
  return {{"", true, std::string(16, '\x07')}, {"\x02OlePres000", false, presentation}};
}

// Keys come in page order and are not sorted, so a reused key shows up where its new record
// stands.
std::vector<int32_t> Keys(const std::vector<CntrItem*>& records) {
  std::vector<int32_t> keys;
  for (const CntrItem* r : records) keys.push_back(r->clientKey);
  return keys;
}

}  // namespace

TEST_F(CntrItems, ThreeInsertsGetKeysZeroOneTwoAndADeletedKeyIsReused) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(InsertObjectFromFile(ctx_, note_, 0));
  EXPECT_EQ(Keys(Records()), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(UndoCode(), kUndoInsertObject);
  const CntrItem* last = Records().back();
  EXPECT_EQ(last->header.box.left, 10);
  EXPECT_EQ(last->header.box.bottom, 200);
  SelectOnly(&Records()[1]->header);
  LayoutClearSelection(ctx_);  // undoable: the undo store still shows key 1
  // The page no longer has the record, so the one reference left is the undo store's.
  EXPECT_EQ(ClientStoreOf(ctx_).CountReferences(1), 1);
  ASSERT_TRUE(InsertObjectFromFile(ctx_, note_, 0));
  // The new insert takes the place of the deletion in the undo store, which frees key 1. Its
  // record is appended last, giving 0, 2, 1.
  EXPECT_EQ(Keys(Records()), (std::vector<int32_t>{0, 2, 1}));
  // Three items and not four: the deleted object's item went when its last reference did.
  EXPECT_EQ(ClientStoreOf(ctx_).items().size(), 3u);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CntrItems, AFileThatCannotBeReadInsertsNothingAndSaysSo) {
  EXPECT_FALSE(InsertObjectFromFile(ctx_, dir_ + "/missing", 0));
  EXPECT_TRUE(Records().empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("ｵﾌﾞｼﾞｪｸﾄの作成に失敗しました。"), std::string::npos);
}

TEST_F(CntrItems, RepeatedPasteAndDeleteThenSaveAndReopenKeepExactlyTheReferencedItems) {
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(InsertObjectFromFile(ctx_, note_, 0));
  AppendItem(MakeShape(Page(), false), Page());
  LayoutSelectAll(ctx_);
  ASSERT_EQ(CopyToClipboard(ctx_), 1);
  for (int round = 0; round < 3; ++round) {
    // Each round adds two records and a shape and then drops one record, so the records go from 2
    // to 3, 4 and 5.
    ASSERT_EQ(PasteFromClipboard(ctx_), 1);
    // Of what was pasted, the first object goes again.
    SelectOnly(&Records()[Records().size() - 2]->header);
    LayoutClearSelection(ctx_);
  }
  std::set<int32_t> referenced;
  for (const CntrItem* r : Records()) referenced.insert(r->clientKey);
  // A set drops duplicates, so equal sizes mean that no two records share a key.
  EXPECT_EQ(referenced.size(), Records().size());  // every pasted record has a key of its own
  const std::string path = dir_ + "/paste.lay";
  ASSERT_EQ(SaveLayoutFile(ctx_, path).status, LayoutFileStatus::Ok);
  LayoutFileResult r = LoadLayoutFile(0, path);
  ASSERT_EQ(r.status, LayoutFileStatus::Ok);
  Keep(r.context);
  std::set<int32_t> reread;
  for (const CntrItem* rec : Records(r.context)) reread.insert(rec->clientKey);
  EXPECT_EQ(reread, referenced);
  ASSERT_NE(ClientStore(r.context->document), nullptr);
  std::set<int32_t> items;
  for (const auto& item : ClientStore(r.context->document)->items()) {
    items.insert(item->key);
    // A freshly loaded layout has no undo copies, so the one record on the page is the only
    // reference.
    EXPECT_EQ(item->refCount, 1);
  }
  // Equality rules out both an item saved without a record and a record left without its item.
  EXPECT_EQ(items, referenced);
}

TEST_F(CntrItems, APasteFollowedByAnotherUndoableCommandKeepsEveryObject) {
  ASSERT_TRUE(InsertObjectFromFile(ctx_, note_, 0));
  LayoutSelectAll(ctx_);
  ASSERT_EQ(CopyToClipboard(ctx_), 1);
  LayoutContext* other = Open();
  ASSERT_TRUE(InsertObjectFromFile(other, note_, 0));  // key 0 is taken there
  ASSERT_EQ(PasteFromClipboard(other), 1);
  // The pasted record arrives with key 0 from the first layout and is renumbered to 1, the lowest
  // key free here.
  EXPECT_EQ(Keys(Records(other)), (std::vector<int32_t>{0, 1}));
  LayoutReorderSelection(other, 0);  // frees the undo copy the paste left
  UndoFree(other);
  const std::string path = dir_ + "/kept.lay";
  ASSERT_EQ(SaveLayoutFile(other, path).status, LayoutFileStatus::Ok);
  // With the undo copies gone, the records on the page alone must keep both items alive.
  EXPECT_EQ(ClientStoreOf(other).items().size(), 2u);
  // Closing the first document leaves the second one's objects alone.
  UndoFree(ctx_);
  ItemListDelete(ctx_, Page()->items);
  // The list has just been deleted; clearing its id keeps LayoutClose in TearDown from going
  // through it again.
  Page()->items = 0;
  EXPECT_EQ(ClientStoreOf(other).items().size(), 2u);
}

TEST_F(CntrItems, StoragesKeepEveryStreamAcrossOpenAndSave) {
  // The sizes lie on both sides of 4096 bytes, below which a compound file usually keeps a stream
  // in its mini stream. The nested storage checks that paths survive as well.
  const std::vector<qvn::CompoundEntry> storage = {
      {"", true, std::string("0123456789abcdef", 16)},
      {"\x01Ole", false, std::string(20, '\x01')},
      {"\x02OlePres000", false, std::string(3000, 'x')},  // no presentation this program draws
      {"Inner", true, ""},
      {"Inner/CONTENTS", false, std::string(70000, 'c')},
  };
  ClientItems& store = ClientStoreOf(ctx_);
  ASSERT_TRUE(InsertClientItem(ctx_, store.Add(storage)));
  const std::string first = dir_ + "/one.lay", second = dir_ + "/two.lay";
  ASSERT_EQ(SaveLayoutFile(ctx_, first).status, LayoutFileStatus::Ok);
  LayoutFileResult r = LoadLayoutFile(0, first);
  ASSERT_EQ(r.status, LayoutFileStatus::Ok);
  Keep(r.context);
  ASSERT_EQ(SaveLayoutFile(r.context, second).status, LayoutFileStatus::Ok);
  std::vector<qvn::CompoundEntry> a, b;
  // The storage is named after the item's key, which is 0 for the first object of a layout.
  ASSERT_EQ(qvn::ReadCompoundStorage(qvn::test::ReadFile(first), "Embedding 0", a), qvn::CompoundStatus::Ok);
  ASSERT_EQ(qvn::ReadCompoundStorage(qvn::test::ReadFile(second), "Embedding 0", b), qvn::CompoundStatus::Ok);
  // Keyed by path, so the order of the entries does not matter, and a mismatch prints short
  // numbers instead of 70000 bytes.
  auto hashes = [](const std::vector<qvn::CompoundEntry>& entries) {
    std::map<std::string, size_t> h;
    for (const auto& e : entries) h[e.path] = std::hash<std::string>{}(e.data);
    return h;
  };
  EXPECT_EQ(hashes(a), hashes(b));
  // Comparing the two files would miss a stream lost in the first save, so the count and two
  // entries are also checked against the source.
  EXPECT_EQ(a.size(), storage.size());
  // Paths read back start with the storage's name: Inner/CONTENTS gains the prefix, and the root's
  // empty path becomes the name alone.
  EXPECT_EQ(hashes(a)["Embedding 0/Inner/CONTENTS"], std::hash<std::string>{}(storage[4].data));
  EXPECT_EQ(hashes(a)["Embedding 0"], std::hash<std::string>{}(storage[0].data));
}

TEST_F(CntrItems, ASelectedObjectIsCopiedUnderOurTypeWithItsPictureAndPastedAsAnObject) {
  ASSERT_TRUE(InsertObjectFromFile(ctx_, note_, 0));
  SelectOnly(&Records()[0]->header);
  ASSERT_NE(GetSelectedClientItem(ctx_), nullptr);
  ASSERT_TRUE(CopySelectedClientItem(ctx_));
  EXPECT_TRUE(qvn::ClipboardHasFormat(ObjectClipboardFormat()));
  EXPECT_TRUE(qvn::ClipboardHasFormat(qvn::kCfDib));
  LayoutContext* other = Open();
  ASSERT_TRUE(PasteClientItem(other));
  ASSERT_EQ(Records(other).size(), 1u);
  EXPECT_EQ(ClientStoreOf(other).items()[0]->storage, ClientStoreOf(ctx_).items()[0]->storage);
  // Double-clicking it starts no program: the user is told.
  SelectOnly(&Records(other)[0]->header, other);
  // True means the request was handled, even though its only result is a message.
  EXPECT_TRUE(ActivateClientItem(other, 0));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("登録されていません"), std::string::npos);
  EndInPlaceEditing(other);
  EXPECT_EQ(ItemCountSelected(Page(other)), 0);
  // Ending the editing has cleared the selection, so there is no object left to activate and no
  // second box is asked for.
  EXPECT_FALSE(ActivateClientItem(other, 0));
}

// Copy offers the object's presentation in its own format; a metafile one
// also as a DIB that shows the picture.
TEST_F(CntrItems, CopyOffersThePresentationInItsOwnFormatAndADibForAMetafile) {
  const std::string wmf = qvn::test::FilledMetafile(0x000000FFu);  // red
  const uint32_t emfDc = qvn::CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  ASSERT_NE(emfDc, 0u);
  const uint32_t brush = qvn::CreateSolidBrush(0x000000FFu);
  const qvn::DcRect all{0, 0, 40, 20};
  qvn::FillRect(emfDc, &all, brush);
  qvn::DeleteObject(brush);
  const uint32_t emf = qvn::CloseEnhMetaFile(emfDc);
  // The first call, without a buffer, only answers the size; the second fills the string.
  std::string emfBytes(qvn::GetEnhMetaFileBits(emf, 0, nullptr), '\0');
  qvn::GetEnhMetaFileBits(emf, uint32_t(emfBytes.size()), reinterpret_cast<uint8_t*>(emfBytes.data()));
  qvn::DeleteEnhMetaFile(emf);
  QImage picture(8, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const uint32_t dibHandle = DibHandleOfImage(picture);
  // The temporary guard lives to the end of this statement, so the block stays locked while it is
  // copied and is unlocked before GlobalFree.
  std::string dib(reinterpret_cast<const char*>(qvn::GlobalLockGuard(dibHandle).data()), GlobalSize(dibHandle));
  GlobalFree(dibHandle);
  const struct {
    const char* what;
    uint32_t format;
    std::string data;
    std::vector<uint32_t> offered;
  } cases[] = {
      {"DIB", qvn::kCfDib, dib, {qvn::kCfDib}},
      {"metafile", qvn::kCfMetafilePict, wmf, {qvn::kCfMetafilePict, qvn::kCfDib}},
      {"enhanced metafile", qvn::kCfEnhMetafile, emfBytes, {qvn::kCfEnhMetafile}},
  };
  for (const auto& c : cases) {
    ClientItems& store = ClientStoreOf(ctx_);
    ASSERT_TRUE(InsertClientItem(ctx_, store.Add(StorageWithPresentation(Presentation(c.format, 2540, 1270, c.data)))));
    // Records of earlier cases stay on the page, so the newest one is the last.
    SelectOnly(&Records().back()->header);
    // Formats left by the previous case would otherwise count as offered by this one.
    qvn::ClipboardClear();
    ASSERT_TRUE(CopySelectedClientItem(ctx_)) << c.what;
    EXPECT_TRUE(qvn::ClipboardHasFormat(ObjectClipboardFormat())) << c.what;
    // All three formats are asked for, so one offered needlessly fails as well as one that is
    // missing.
    for (uint32_t f : {qvn::kCfDib, qvn::kCfMetafilePict, qvn::kCfEnhMetafile}) {
      const bool want = std::find(c.offered.begin(), c.offered.end(), f) != c.offered.end();
      EXPECT_EQ(qvn::ClipboardHasFormat(f), want) << c.what << " format " << f;
    }
    if (c.format == qvn::kCfEnhMetafile) {
      EXPECT_EQ(qvn::ClipboardGetFormat(qvn::kCfEnhMetafile), emfBytes);
    }
    if (c.format == qvn::kCfMetafilePict) {
      // The picture: a placeable metafile of 1 x 0.5 inch, and a red DIB of
      // 96 x 48 pixels.
      const std::optional<std::string> pict = qvn::ClipboardGetFormat(qvn::kCfMetafilePict);
      ASSERT_TRUE(pict);
      int32_t w = 0, h = 0;
      ASSERT_TRUE(qvn::MetafilePictureSize(pict->data(), pict->size(), &w, &h));
      // 2540 HIMETRIC units are one inch, which is 96 pixels at 96 per inch; 1270 give 48.
      EXPECT_EQ(w, 96);
      EXPECT_EQ(h, 48);
      const std::optional<std::string> bits = qvn::ClipboardGetFormat(qvn::kCfDib);
      ASSERT_TRUE(bits);
      std::vector<uint32_t> pixels;
      int32_t dw = 0, dh = 0;
      ASSERT_TRUE(qvn::DibToRgb32(bits->data(), bits->size(), &pixels, &dw, &dh));
      ASSERT_EQ(dw, 96);
      ASSERT_EQ(dh, 48);
      // Row 24, column 48 is the middle of the picture, index 24 * 96 + 48 = 2352. Red is
      // 0x000000FF as a GDI colour but 0xFFFF0000 in these pixels.
      EXPECT_EQ(pixels[size_t(24 * dw + 48)], 0xFFFF0000u);
      // Pasted back into a layout it becomes a metafile picture.
      LayoutContext* other = Open();
      LayoutPaste(0, other, qvn::kCfMetafilePict);
      ASSERT_EQ(Items(Page(other)).size(), 1u);
      EXPECT_EQ(Items(Page(other))[0]->kind, kItemMetafile);
    }
  }
}

// A client section declaring a blob larger than the file keeps every page:
// the objects show frames, the user is told, and the layout is saved only
// under another name.
TEST_F(CntrItems, AClientBlobLargerThanTheFileOpensEveryPageAndSavesOnlyUnderAnotherName) {
  ClientItems& store = ClientStoreOf(ctx_);
  // A run of one letter is easy to find again in the written bytes.
  const std::string marker(24, 'M');
  ASSERT_TRUE(InsertClientItem(ctx_, store.Add(StorageWithPresentation(marker))));
  LayoutAddPage(ctx_);
  LayoutPage* second = LayoutCurrentPage(ctx_);
  AppendItem(MakeShape(second, false), second);
  ArchiveWriter out;
  ASSERT_EQ(WriteLayout(ctx_, out), 1);
  // The client section follows the pages in the archive, so the pages can be read before the
  // damaged length is met.
  WriteClientSection(ctx_, out, nullptr);
  std::string bytes = out.take();
  const size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  const int32_t huge = 0x7FFFFFF0;
  // The blob's length is the 32-bit word just before its data. The new value is still positive as
  // a signed number but far larger than the file.
  std::memcpy(bytes.data() + at - 4, &huge, 4);
  const std::string path = dir_ + "/big-blob.lay";
  qvn::test::WriteFile(path, bytes);

  CTsy2Doc doc(0, false);
  boxes_.clear();
  // The open succeeds despite the unread objects; one box and the readShort flag report them.
  ASSERT_TRUE(doc.OnOpenDocument(path, 0));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], LayoutClientItemsUnreadMessage());
  EXPECT_TRUE(doc.readShort());
  LayoutContext* read = doc.context();
  ASSERT_NE(LayoutPageAt(read, 1), nullptr);
  EXPECT_EQ(Items(LayoutPageAt(read, 1)).size(), 1u);
  ASSERT_EQ(Items(LayoutPageAt(read, 0)).size(), 1u);
  EXPECT_EQ(Items(LayoutPageAt(read, 0))[0]->kind, kItemCntr);  // drawn as a frame
  // Saving to the same path turns to the save-as step, and refusing there makes the save fail with
  // the file untouched.
  doc.saveAs = [] { return false; };
  doc.SetModifiedFlag(true);
  EXPECT_FALSE(doc.OnSaveDocument(path, 0));
  EXPECT_EQ(qvn::test::ReadFile(path), bytes);
  EXPECT_TRUE(doc.OnSaveDocument(dir_ + "/rescued.lay", 0));
}

TEST_F(CntrItems, AnObjectMadeFromAPicturePrintsItsPicture) {
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const std::string bmp = dir_ + "/red.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp), "BMP"));
  ASSERT_TRUE(InsertObjectFromFile(ctx_, bmp, 0));
  ASSERT_TRUE(InsertObjectFromFile(ctx_, note_, 0));
  // Both inserts get the same default place, so the icon would cover the picture whose colour is
  // checked.
  ItemSetRect(ctx_, &Records()[1]->header, 300, 300, 700, 500);  // the icon, apart
  const std::string path = dir_ + "/objects.lay", pdf = dir_ + "/objects.pdf";
  ASSERT_EQ(SaveLayoutFile(ctx_, path).status, LayoutFileStatus::Ok);
  PrintLayoutToPdf(path, pdf);
  // PrintLayoutToPdf returns nothing, and a fatal failure inside it ends only that helper, so the
  // test has to stop here itself.
  if (HasFatalFailure()) return;
  const QImage page = qvn::test::RenderPdfPage(pdf, 1);
  ASSERT_FALSE(page.isNull());
  // Turns millimetres into pixels at 72 per inch, rounded: 10 mm is 28.3, so pixel 28.
  const auto at = [](double mm) { return int(mm * 72 / 25.4 + 0.5); };
  EXPECT_EQ(page.pixelColor(at(10), at(10)), QColor(Qt::red));  // the picture fills 1..20 mm
  // Layout units are tenths of a millimetre, so the icon covers 30 to 70 mm across and 30 to 50 mm
  // down, and this point lies inside it.
  EXPECT_NE(page.pixelColor(at(50), at(45)), QColor(Qt::red));
}

TEST_F(CntrItems, PasteSpecialListsWhatTheClipboardHoldsAndPastesTheChoice) {
  ASSERT_TRUE(InsertObjectFromFile(ctx_, note_, 0));
  SelectOnly(&Records()[0]->header);
  ASSERT_TRUE(CopySelectedClientItem(ctx_));  // our object type and its picture
  std::vector<std::string> names;
  for (const PasteChoice& c : PasteSpecialChoices()) names.push_back(c.name);
  // The order matters below: row 0 is the object and choice 1 the bitmap.
  EXPECT_EQ(names, (std::vector<std::string>{"ﾃｯｻﾘｰ32 ｵﾌﾞｼﾞｪｸﾄ", "ﾋﾞｯﾄﾏｯﾌﾟ"}));
  // The dialog, answered by choosing the object.
  LayoutContext* other = Open();
  // The hook answers the dialog in place of a user. The cast holds because the paste special
  // dialog is the one opened while the hook is set.
  const qvn::DialogHook before = qvn::SetDialogHook([](QDialog& d) {
    auto& dialog = static_cast<CPasteSpecialDlg&>(d);
    EXPECT_EQ(dialog.list()->count(), 2);
    dialog.list()->setCurrentRow(0);
    dialog.accept();
  });
  EXPECT_TRUE(RunPasteSpecial(nullptr, other, 0));
  qvn::SetDialogHook(before);
  EXPECT_EQ(Records(other).size(), 1u);
  EXPECT_EQ(ClientStoreOf(other).items().size(), 1u);
  // The picture instead goes in as a picture item.
  EXPECT_TRUE(PasteWithChoice(other, 0, PasteSpecialChoices()[1]));
  int pictures = 0;
  for (const ItemHeader* item : Items(Page(other))) pictures += item->kind == kItemPicture ? 1 : 0;
  EXPECT_EQ(pictures, 1);
  // Pasting the bitmap adds a picture item and leaves the number of objects as it was.
  EXPECT_EQ(Records(other).size(), 1u);
}

TEST_F(CntrItems, TheEditorInsertsAnObjectFromAFileAndShowsIt) {
  QImage picture(60, 30, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  const std::string bmp = dir_ + "/blue.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp), "BMP"));
  // The frame's document owns its own context, so it is not added to the fixture's list.
  CMainFrame frame(WindowPlacement{});
  frame.resize(700, 500);
  frame.show();
  QApplication::processEvents();
  ASSERT_TRUE(frame.InsertObjectFile(bmp));
  ASSERT_TRUE(frame.InsertObjectFile(note_));
  LayoutContext* c = frame.document()->context();
  EXPECT_EQ(frame.document()->clientItems().items().size(), 2u);
  EXPECT_TRUE(frame.document()->IsModified());
  // The current item is the object inserted last, the text file's icon, which is moved off the
  // picture.
  ItemSetRect(c, EngineGet<ItemHeader>(LayoutCurrentPage(c)->currentItem), 300, 300, 700, 500);
  frame.view()->Invalidate();
  QApplication::processEvents();
  // Saves an image of the window only when the environment variable names a file; the checks do
  // not depend on it.
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) frame.grab().save(shot);
}
