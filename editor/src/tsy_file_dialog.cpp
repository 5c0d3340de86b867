/*
 * Adds a picture panel to the layout file dialog, completes typed names with the default extension
 * and asks before overwriting a completed name. A name change, or a timer that notices the check
 * box change, leads to UpdatePreview, which picks either the plain default picture or ShowPreview
 * for the chosen file. ShowPreview gets a bitmap from the open document, a temporary one or a
 * fixed notice, and ShowPicture swaps it into the box and deletes the one replaced. The dialog
 * owns the default picture throughout, so the swaps must spare it. A static path remembers what is
 * shown and has to be cleared whenever the default picture returns.
 */
#include "tsy_file_dialog.h"

#include <QCheckBox>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <vector>

#include "cntr_item.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "layout_archive.h"
#include "layout_context.h"
#include "page_thumbnail.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "tsly_doc.h"

namespace tsly {

namespace {

// A GDI bitmap of the picture drawn by `draw` on white.
template <class Draw>
uint32_t DrawnBitmap(int width, int height, Draw draw) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  draw(image);
  const uint32_t dib = DibHandleOfImage(image);
  if (!dib) return 0;
  uint32_t bitmap = 0;
  {
    // The guard has its own block so that the lock ends before GlobalFree releases the memory.
    qvn::GlobalLockGuard lock(dib);
    if (lock.data()) bitmap = qvn::CreateBitmapFromDib(lock.data(), lock.size());
  }
  GlobalFree(dib);
  return bitmap;
}

// Ends with "lay" in any case (with or without a dot before it).
bool EndsWithLay(const std::string& path) {
  if (path.size() < 3) return false;
  const std::string tail = path.substr(path.size() - 3);
  // Setting bit 0x20 turns a capital into its small letter: 'L' is 0x4C and becomes 0x6C, 'l'.
  // Only the two cases of a letter give that value, so "PLAN.LAY" passes and "plan.bmp" does not.
  return (tail[0] | 0x20) == 'l' && (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'y';
}

// A file the old-format import takes: it cannot be opened for reading, is
// shorter than a signature or begins with the 1.00 signature.
bool IsVer1LayoutFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return true;
  char head[kSignatureSize];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n < kSignatureSize || std::string_view(head, n) == kSignatureV1;
}

// The file name buffer's room: CP932 bytes with the terminating zero.
bool FitsBuffer(const std::string& nativePath) {
  // The length is taken after conversion because the two encodings differ in size: a kanji of
  // three bytes in UTF-8 takes two in CP932.
  return qvn::Utf8ToSjisLossy(nativePath).size() + 1 <= qvn::kFileNameBuffer;
}

}  // namespace

// --- The picture box ----------------------------------------------------------

PreviewBox::PreviewBox(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
}

// Hands the previous bitmap back instead of deleting it, so the caller must decide whether it may
// go. Painting uses the copied pixels in picture_, not the handle; 0 empties the box.
uint32_t PreviewBox::SetImage(uint32_t bitmap) {
  const uint32_t previous = bitmap_;
  bitmap_ = bitmap;
  picture_ = BitmapPixels(bitmap);
  update();
  return previous;
}

void PreviewBox::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (picture_.isNull()) return;
  QPainter p(this);
  const QRect inside = contentsRect();
  // The picture's top-left pixel colours the whole inside, so a small picture blends into its
  // surroundings. In an area 110 wide, a picture 65 wide then starts 22 pixels from the left.
  p.fillRect(inside, picture_.pixelColor(0, 0));
  p.drawImage(inside.x() + (inside.width() - picture_.width()) / 2,
              inside.y() + (inside.height() - picture_.height()) / 2, picture_);
}

// Copies the pixels by way of a temporary 32-bit DIB, so the result does not depend on the
// bitmap's later life. A zero handle or a failed conversion gives a null image, which paintEvent
// takes as nothing to draw.
QImage BitmapPixels(uint32_t bitmap) {
  if (!bitmap) return {};
  const uint32_t dib = qvn::BitmapToDib(bitmap, 32);
  if (!dib) return {};
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  bool ok = false;
  {
    qvn::GlobalLockGuard lock(dib);
    ok = lock.data() && qvn::DibToRgb32(lock.data(), lock.size(), &pixels, &w, &h);
  }
  GlobalFree(dib);
  if (!ok || w <= 0 || h <= 0) return {};
  QImage image(w, h, QImage::Format_RGB32);
  for (int32_t y = 0; y < h; ++y) std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * w, size_t(w) * 4);
  return image;
}

// Eight by eight white pixels are enough: the box fills its inside with the top-left pixel's
// colour, so all of it turns white.
uint32_t LoadDefaultPicture() {
  return DrawnBitmap(8, 8, [](QImage&) {});
}

uint32_t LoadVer1Picture() {
  return DrawnBitmap(65, 15, [](QImage& image) {
    const uint32_t dc = qvn::CreateImageDC(&image, 96, 96, qvn::DT_RASDISPLAY);
    if (!dc) return;
    qvn::LOGFONTA lf{};
    lf.lfHeight = -12;
    lf.lfWeight = 400;
    lf.lfCharSet = qvn::SHIFTJIS_CHARSET;
    const std::string face = qvn::Sj("ＭＳ ゴシック");
    // At most one byte less than the field is copied; the structure was zeroed, so the name stays
    // terminated.
    std::memcpy(lf.lfFaceName, face.data(), std::min(face.size(), sizeof lf.lfFaceName - 1));
    const uint32_t font = qvn::CreateFontIndirectA(&lf);
    const uint32_t old = qvn::SelectObject(dc, font);
    qvn::SetBkMode(dc, qvn::TRANSPARENT);
    qvn::SetTextColor(dc, 0x000000);
    const std::string text = qvn::Sj("Ver1文書");
    qvn::TextOutA(dc, 2, 1, text.data(), static_cast<int32_t>(text.size()));
    // The old font goes back first, since a font still selected into a device context must not be
    // deleted.
    qvn::SelectObject(dc, old);
    qvn::DeleteObject(font);
    qvn::DeleteDC(dc);
  });
}

// --- Thumbnails -----------------------------------------------------------------

uint32_t RenderPageThumbnail(CTsy2Doc* document, int asDeviceBitmap) {
  // The caller owns the result, and its kind decides how to free it: with asDeviceBitmap 0 a
  // global memory DIB, otherwise a GDI bitmap whose source DIB is freed here. No context gives 0.
  LayoutContext* context = document ? document->context() : nullptr;
  const uint32_t dib = context ? RenderContextThumbnail(context) : 0;
  if (!dib || !asDeviceBitmap) return dib;
  uint32_t bitmap = 0;
  {
    qvn::GlobalLockGuard lock(dib);
    if (lock.data()) bitmap = qvn::CreateBitmapFromDib(lock.data(), lock.size());
  }
  GlobalFree(dib);
  return bitmap;
}

// --- The dialog -------------------------------------------------------------------

std::string CTsyFileDialog::s_strShownPath;

CTsyFileDialog::CTsyFileDialog(bool open, const std::string& defExt, const std::string& fileName, uint32_t flags,
                               std::string_view filterSjis, QWidget* parent)
    : qvn::FileDialog(open, defExt, fileName, flags, filterSjis, parent), m_pDefaultPicture(LoadDefaultPicture()) {}

CTsyFileDialog::~CTsyFileDialog() {
  // A dialog ended without its window's end still owns its pictures.
  if (m_pPreviewBox) OnDestroy();
  // OnDestroy sets this handle to 0, so something is left to delete only when the panel was never
  // built.
  if (m_pDefaultPicture) qvn::DeleteObject(m_pDefaultPicture);
}

void CTsyFileDialog::OnInitDialog() {
  // The path is static and outlives a dialog. Left over from the last one, it would make the same
  // file count as already shown, and the new box would keep the default picture.
  s_strShownPath.clear();
  auto* panel = new QWidget(this);
  panel->setObjectName("previewPanel");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(6, 0, 6, 0);
  m_pPreviewBox = new PreviewBox(panel);
  m_pPreviewBox->setObjectName("previewBox");
  m_pPreviewBox->setFixedWidth(112);
  m_pPreviewBox->setMinimumHeight(176);
  qvn::SetDlgCtrlID(m_pPreviewBox, kPreviewBoxId);
  m_pPreviewCheck = new QCheckBox(QString::fromUtf8("Layﾌｧｲﾙのﾌﾟﾚﾋﾞｭｰ(&P)"), panel);
  m_pPreviewCheck->setObjectName("previewCheck");
  m_pPreviewCheck->setChecked(false);
  qvn::SetDlgCtrlID(m_pPreviewCheck, kPreviewCheckId);
  column->addWidget(m_pPreviewBox, 1);
  column->addWidget(m_pPreviewCheck);
  AddSidePanel(panel, kPanelWidth);
  m_pPreviewBox->SetImage(m_pDefaultPicture);
  timer_ = new QTimer(this);
  timer_->setInterval(kTimerPeriod);
  connect(timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  timer_->start();
  m_nPreviewTimer = 1;
  SetDefExtToDialog();
}

// Polls the check box and compares it with the last state seen, so a change updates the preview
// once and the ticks between do nothing.
void CTsyFileDialog::OnTimer() {
  if (!m_pPreviewCheck) return;
  if ((m_pPreviewCheck->isChecked() ? 1 : 0) != m_nLastCheck) {
    UpdatePreview(0, 0);
    m_nLastCheck = m_pPreviewCheck && m_pPreviewCheck->isChecked() ? 1 : 0;
  }
}

void CTsyFileDialog::OnFileNameChange() {
  CompleteFileName();
  UpdatePreview(0, 0);
}

// Returns true only when the name was changed. With "lay" as default extension, "plan.txt" becomes
// "plan.txt.lay". The flag is cleared first, so a second call does not append again; a name too
// long for the buffer stays as typed.
bool CTsyFileDialog::AppendDefExt() {
  const bool different = flags() & qvn::OFN_EXTENSIONDIFFERENT;
  setFlags(flags() & ~qvn::OFN_EXTENSIONDIFFERENT);
  if (!different) return false;
  const std::string completed = fileName() + "." + defExt();
  if (!FitsBuffer(completed)) return false;
  setFileName(completed);
  return true;
}

void CTsyFileDialog::CompleteFileName() {
  AppendDefExt();
  SetDefExtToDialog();
}

// True refuses the name, as when the user answers No to overwriting. Without an appended extension
// nothing is checked here and the result is false.
bool CTsyFileDialog::OnFileNameOK() {
  if (!AppendDefExt()) return false;
  // The completed name is checked as a typed one is.
  if (RefuseSaveTarget(fileName())) return true;
  if (qvn::FileExists(fileName())) {
    const std::string text = qvn::Utf8ToSjisLossy(fileName()) + qvn::Sj(" は既に存在します。\r\n上書きしますか？");
    if (qvn::ShowMessageBox(qvn::WindowHandleOf(this), text, qvn::Sj("名前を付けて保存"),
                            qvn::MB_YESNO | qvn::MB_ICONEXCLAMATION | qvn::MB_DEFBUTTON2) == qvn::IDNO)
      return true;
  }
  return false;
}

// Several filters share an extension, for example 3 and 6 both give "jpg". An index outside 1 to 7
// keeps the present extension.
void CTsyFileDialog::OnTypeChange() {
  switch (filterIndex()) {
    case 1: setDefExt("lay"); break;
    case 2:
    case 5: setDefExt("bmp"); break;
    case 3:
    case 6: setDefExt("jpg"); break;
    case 4:
    case 7: setDefExt("fpx"); break;
    default: break;
  }
  SetDefExtToDialog();
}

// The two arguments count only without OFN_EXPLORER; the callers here pass zeros.
void CTsyFileDialog::UpdatePreview(int32_t listBoxId, int32_t index) {
  if (flags() & qvn::OFN_EXPLORER) {
    m_strSelPath = GetPathName();
  } else {
    // The old style's list entry (this platform's dialog has no such list).
    char text[260] = {};
    const uint32_t list = qvn::GetDlgItem(qvn::WindowHandleOf(this), listBoxId);
    if (list) qvn::SendMessage(list, qvn::LB_GETTEXT, static_cast<uintptr_t>(index), reinterpret_cast<intptr_t>(text));
    if (!text[0]) {
      s_strShownPath.clear();
      return;
    }
    m_strSelPath = qvn::JoinPath(directory().absolutePath().toStdString(), qvn::NativePathFromSjis(text));
  }
  if (m_pPreviewCheck && m_pPreviewCheck->isChecked() && qvn::FileExists(m_strSelPath) && EndsWithLay(m_strSelPath)) {
    if (m_strSelPath != s_strShownPath) {
      // Noted before loading, so that further notifications for the same file do not read it
      // again, even when the load brought no picture.
      s_strShownPath = m_strSelPath;
      ShowPreview(m_strSelPath);
    }
    return;
  }
  ShowPicture(m_pDefaultPicture);
  // Forgetting the path makes the same file load again once the box is ticked anew.
  s_strShownPath.clear();
}

// Takes over the bitmap: it stays in the box until replaced, or is deleted at once when there is
// no box. The default picture is spared, and so is a bitmap set a second time, which would
// otherwise be deleted while shown.
void CTsyFileDialog::ShowPicture(uint32_t bitmap) {
  if (!m_pPreviewBox) {
    if (bitmap != m_pDefaultPicture) qvn::DeleteObject(bitmap);
    return;
  }
  const uint32_t replaced = m_pPreviewBox->SetImage(bitmap);
  if (replaced && replaced != m_pDefaultPicture && replaced != bitmap) qvn::DeleteObject(replaced);
}

void CTsyFileDialog::ShowPreview(const std::string& path) {
  std::unique_ptr<PreviewTemplate> preview;
  CTsy2Doc* document = nullptr;
  // The document's own file shows the document in memory. The same file,
  // not a name equal without regard to case: on this file system that can
  // be another file.
  if (m_pDocument && !m_strDocPath.empty() && SameFile(path, m_strDocPath)) {
    document = m_pDocument;
  } else if (!IsVer1LayoutFile(path)) {
    preview = LoadPreviewDocument(path);
    document = preview ? preview->document.get() : nullptr;
  }
  if (document) {
    LayoutContext* context = document->context();
    if (context && LayoutPageAt(context, 0)) {
      // The base page is drawn; the document keeps its current page (its
      // views and page tabs were never told of a change).
      const EngineId page = context->currentPage;
      const int32_t index = context->currentIndex;
      context->currentPage = context->pages[0];
      context->currentIndex = 0;
      // A thumbnail stored in the layout is preferred; the page is drawn only when there is none.
      // Both ways give a new bitmap, which ShowPicture then owns.
      uint32_t picture = GetPreviewBitmap(document);
      if (!picture) picture = RenderPageThumbnail(document, 1);
      context->currentPage = page;
      context->currentIndex = index;
      ShowPicture(picture);
    }
  } else {
    ShowPicture(LoadVer1Picture());
  }
  // Freed last, because document may point into the template. The picture is a separate bitmap and
  // stays.
  FreePreviewTemplate(std::move(preview));
}

std::unique_ptr<PreviewTemplate> CTsyFileDialog::LoadPreviewDocument(const std::string& path) {
  // Every layout made or read frees the engine's undo step: the open
  // layout's is set aside meanwhile.
  const UndoStep kept = UndoSetAside();
  auto preview = std::make_unique<PreviewTemplate>();
  try {
    preview->document = std::make_unique<CTsy2Doc>(0, false);
    preview->document->OnOpenPreview(path);
  } catch (...) {
    // A file that cannot be read previews as a new layout.
  }
  // Reached after a failed read too, since the exception is swallowed above; otherwise the open
  // layout would lose its undo step. The document is null if its construction threw.
  UndoPutBack(preview->document ? preview->document->context() : nullptr, kept);
  return preview;
}

void CTsyFileDialog::FreePreviewTemplate(std::unique_ptr<PreviewTemplate> preview) { preview.reset(); }

// Makes a new bitmap for the caller on each call, while the DIB stays with the layout. The result
// is 0 when no thumbnail is stored, which sends ShowPreview on to drawing the page.
uint32_t CTsyFileDialog::GetPreviewBitmap(CTsy2Doc* document) {
  LayoutContext* context = document ? document->context() : nullptr;
  const auto* thumbnail = context ? EngineGet<PictureItem>(context->thumbnail) : nullptr;
  if (!thumbnail || !thumbnail->dib) return 0;
  qvn::GlobalLockGuard lock(thumbnail->dib);
  return lock.data() ? qvn::CreateBitmapFromDib(lock.data(), lock.size()) : 0;
}

// Each pointer and handle is cleared once released, so a second call does nothing. The box is
// emptied before the default picture goes, because the comparison that spares it needs its handle.
void CTsyFileDialog::OnDestroy() {
  if (m_pPreviewCheck) {
    delete m_pPreviewCheck;
    m_pPreviewCheck = nullptr;
  }
  if (m_pPreviewBox) {
    const uint32_t shown = m_pPreviewBox->SetImage(0);
    if (shown && shown != m_pDefaultPicture) qvn::DeleteObject(shown);
    delete m_pPreviewBox;
    m_pPreviewBox = nullptr;
  }
  if (m_pDefaultPicture) {
    qvn::DeleteObject(m_pDefaultPicture);
    m_pDefaultPicture = 0;
  }
  if (m_nPreviewTimer) {
    timer_->stop();
    m_nPreviewTimer = 0;
  }
}

// The preview's document: its pages only, so nothing of it reaches the
// client items of any other layout.
bool CTsy2Doc::OnOpenPreview(const std::string& nativePath) {
  // The file is read before the present context is closed, so a failed read leaves the document as
  // it was. A context that came with a failure is discarded here; a good one passes to the
  // document.
  LayoutFileResult r = LoadLayoutFile(0, nativePath, false);
  if (r.status != LayoutFileStatus::Ok || !r.context) {
    if (r.context) DiscardReadLayout(r.context);
    return false;
  }
  CloseContext();
  context_ = r.context;
  path_ = nativePath;
  modified_ = false;
  return true;
}

}  // namespace tsly
