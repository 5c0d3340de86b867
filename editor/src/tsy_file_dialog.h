// The editor's open and save-as dialog: the platform's file dialog with a
// preview panel on its right (a sunken picture box showing the base page
// of the selected layout file, and a check box that switches the preview
// on), the file name completed with the chosen type's extension, and its
// own question before that completion overwrites a file.
#pragma once

#include <QFrame>
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qvn/ui/filedlg.h"

class QCheckBox;
class QTimer;

namespace tsly {

class CTsy2Doc;

// The picture box: shows a bitmap (a GDI bitmap handle, which stays its
// owner's) centred, the rest filled with the colour of its top-left pixel.
class PreviewBox : public QFrame {
 public:
  explicit PreviewBox(QWidget* parent);
  // Shows the bitmap (0: nothing) and returns the one shown before.
  uint32_t SetImage(uint32_t bitmap);
  uint32_t image() const { return bitmap_; }
  // The pixels of the bitmap shown (null for none).
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t bitmap_ = 0;
  QImage picture_;
};

// The program's two pictures as new GDI bitmaps (the caller deletes them):
// 152, all white, 8 x 8; 176, "Ver1文書" in black on white, 65 x 15.
uint32_t LoadDefaultPicture();
uint32_t LoadVer1Picture();
// The pixels of a GDI bitmap (null for none).
QImage BitmapPixels(uint32_t bitmap);

// A template holding the one document a preview reads, without frame or
// view.
struct PreviewTemplate {
  std::unique_ptr<CTsy2Doc> document;
};

class CTsyFileDialog : public qvn::FileDialog {
 public:
  static constexpr int32_t kPreviewBoxId = 666, kPreviewCheckId = 777;
  static constexpr int kPanelWidth = 128;
  static constexpr int kTimerPeriod = 500;  // ms

  // open: the open dialog, else save as; the filter list in the class
  // library's form ("text|patterns|...||", CP932); flags OFN_*.
  CTsyFileDialog(bool open, const std::string& defExt, const std::string& fileName, uint32_t flags,
                 std::string_view filterSjis, QWidget* parent);
  ~CTsyFileDialog() override;

  PreviewBox* m_pPreviewBox = nullptr;
  QCheckBox* m_pPreviewCheck = nullptr;
  uint32_t m_pDefaultPicture = 0;  // bitmap 152
  int m_nLastCheck = 0;
  uintptr_t m_nPreviewTimer = 0;
  // The last selection recorded (native path); the open command opens it.
  std::string m_strSelPath;
  // The file of the document being edited (save as), empty for the open
  // dialog; that file previews the document in memory, m_pDocument.
  std::string m_strDocPath;
  CTsy2Doc* m_pDocument = nullptr;
  // The file whose preview the box shows; empty while it shows the
  // default picture.
  static std::string s_strShownPath;

  // Records the selection and shows its preview or the default picture.
  // The list box id and entry belong to the old-style dialog, which this
  // platform has not: there the entry has no text.
  void UpdatePreview(int32_t listBoxId, int32_t index);
  void ShowPreview(const std::string& path);
  static std::unique_ptr<PreviewTemplate> LoadPreviewDocument(const std::string& path);
  static void FreePreviewTemplate(std::unique_ptr<PreviewTemplate> preview);
  // The document's stored thumbnail as a new GDI bitmap, or 0.
  static uint32_t GetPreviewBitmap(CTsy2Doc* document);
  void CompleteFileName();
  // The timer's tick: a changed tick of the check box takes effect.
  void OnTimer();

 protected:
  void OnInitDialog() override;
  bool OnFileNameOK() override;
  void OnFileNameChange() override;
  void OnTypeChange() override;
  void OnDestroy() override;

 private:
  // The picture into the box; the one it replaces is deleted unless it is
  // the default picture.
  void ShowPicture(uint32_t bitmap);
  // "." and the default extension onto the file name when it fits; the
  // flag cleared. True when the name was completed.
  bool AppendDefExt();
  QTimer* timer_ = nullptr;
};

// The current page of the document drawn into 110 x 170 pixels, 24 bits:
// as device bitmap 1 a GDI bitmap, as 0 a DIB handle; the caller owns it.
// 0 without a context or current page.
uint32_t RenderPageThumbnail(CTsy2Doc* document, int asDeviceBitmap);

}  // namespace tsly
