// The picture-effect editor's two sub-dialogs: the effect-parameter dialog
// TSetFxOptDlg1 ("ｴﾌｪｸﾄの設定"), shaped by one row of the effect-option
// table, and the colour-resolution dialog TSetColorRes1 ("ｶﾗｰ階層"). Both
// preview on the editor's current imaging control while they are open and
// give the picture back as it was when they close; the command that showed
// them then applies the final values.
//
// Use by the editor (one instance of each per editor run):
//   TSetFxOptDlg1 dlg(editorWidget, services);
//   qvn::SetHelpContext(dlg, 3640);          // the command's help context
//   dlg.FEffectIndex = effect_index::Mosaic;   // the row of the table
//   (size effect: dlg.FPictureWidth / FPictureHeight)
//   if (qvn::RunModal(dlg) == TSetFxOptDlg1::kResultOk) {
//     P1 = dlg.Position1(); P2 = dlg.Position2(); C = dlg.ComboIndex(); O = dlg.ComboObject();
//   }
// During a preview the dialog calls services.RunCurrentEffect(), which reads
// the same four values from the dialog.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QSlider>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "dibservices.h"
#include "effectoptions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qvn {
class ImagingControl;
}

namespace qvn::dialogs {

// What the two dialogs use of the picture-effect editor; the editor
// implements it and hands it to both dialogs when it creates them.
class TPicEffectServices {
 public:
  virtual ~TPicEffectServices() = default;
  // The editor's current imaging control (the one shown and edited).
  virtual ImagingControl& CurrentImg() = 0;
  // The editor's rotation angle FRotationAngle, degrees.
  virtual int32_t RotationAngle() const = 0;
  virtual void SetRotationAngle(int32_t degrees) = 0;
  // The editor's moved flag FMoved.
  virtual void SetMoved(bool moved) = 0;
  // Img3: the second picture of the underlay effect.
  virtual ImagingControl& Img3() = 0;
  // The undo copy (the picture control that is not current) and Img_rot
  // (the unrotated picture of the free rotation), which previews change.
  virtual ImagingControl& UndoImg() = 0;
  virtual ImagingControl& ImgRot() = 0;
  // Re-runs the command of the parameter dialog's FEffectIndex without its
  // dialog, reading the dialog's controls (indexes without a command do
  // nothing).
  virtual void RunCurrentEffect() = 0;
  // Reduces the current picture by the colour dialog's choices.
  virtual void ApplyColorRes() = 0;
  // Locks (true) or unlocks (false) the updates of the editor's window.
  virtual void LockUpdates(bool lock) = 0;
  // The floater clip rectangle of Img_a and Img_b := (0, 0, the current
  // control's DstClipWidth, DstClipHeight), as after a resize.
  virtual void ResetFloaterClip() = 0;
  // Shows the current control's picture again after the dialogs changed it.
  virtual void RepaintCurrent() = 0;
};

// The target takes a copy of the source's picture (none when the source
// has none); std::bad_alloc when the source's picture cannot be handed over.
void CopyPicture(ImagingControl& target, ImagingControl& source);
// Copies zoom, picture, region, floater and its rectangle and the display
// origin of one imaging control into another.
void CopyImgState(ImagingControl& target, ImagingControl& source);

// A slider with the remembered last valid value (its tag) and selection
// marks (shown when start <= end).
class TTrackBar : public QSlider {
 public:
  explicit TTrackBar(QWidget* parent);
  int32_t Tag = 0;
  int32_t SelStart() const { return selStart_; }
  int32_t SelEnd() const { return selEnd_; }
  void SetSelection(int32_t start, int32_t end);
  // The range by the class library's rule: ignored when max < min; the
  // position is moved into the new range first.
  void SetTrackRange(int32_t min, int32_t max);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int32_t selStart_ = 0, selEnd_ = -1;
};

// A group of radio buttons with the chosen entry's index (-1: none).
class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(QWidget* parent, const char* name, const char* captionUtf8, std::initializer_list<const char*> items);
  int ItemIndex() const;
  void SetItemIndex(int index);
  int Count() const;
  // Called after a click on an entry.
  std::function<void()> OnClick;

 private:
  QButtonGroup* group_;
};

class TSetFxOptDlg1 : public QDialog {
 public:
  static constexpr int kResultOk = 1, kResultCancel = 2;

  TSetFxOptDlg1(QWidget* parent, TPicEffectServices& editor);
  ~TSetFxOptDlg1() override;

  // Set by the command before showing.
  int32_t FEffectIndex = 0;
  int32_t FPictureWidth = 0, FPictureHeight = 0;

  // The values the commands read (P1, P2, C, O).
  int32_t Position1() const;
  int32_t Position2() const;
  int32_t ComboIndex() const;
  int32_t ComboObject() const;  // the chosen entry's object value (0 without one)
  // The picture file typed or chosen (CP932).
  std::string FileName() const;

  // The steps of the dialog, public for the editor and the tests.
  bool ParametersChanged();
  bool ValidateParameters(bool withMessages);
  void PreviewEffect(bool withMessages);
  // Asks for a preview with the latest values; moves close together share
  // one preview, and none starts while another runs.
  void RequestPreview();
  // Runs a requested preview now (tests, and before the dialog closes).
  void FlushPreview();
  void CheckEditValue(QLineEdit* edit, TTrackBar* slider);
  void UpdateHueSample();
  // The colour of a sample bar (0x00BBGGRR), 0: red, 1: green, 2: blue.
  uint32_t SampleColor(int bar) const;

  // Controls, named as the form names them.
  QWidget* PnlEdit1;
  QLabel* LPnlEdit1;
  QLineEdit* Edit1;
  TTrackBar* TBPnlEdit1;
  QLabel* LMinCap1;
  QLabel* LMaxCap1;
  QToolButton* SBWheelL;
  QToolButton* SBWheelR;
  QWidget* PnlEdit2;
  QLabel* LPnlEdit2;
  QLineEdit* Edit2;
  TTrackBar* TBPnlEdit2;
  QLabel* LMinCap2;
  QLabel* LMaxCap2;
  QWidget* PnlComboBox1;
  QLabel* LPnlComboBox1;
  QComboBox* CBPnlComboBox1;
  QWidget* PnlFileName;
  QLineEdit* EditFileName;
  QPushButton* BBBrowse;
  QWidget* PnlColorSample;
  QFrame* ShapeRed;
  QFrame* ShapeGreen;
  QFrame* ShapeBlue;
  QWidget* PnlCommand;
  QCheckBox* CBCheck;
  QPushButton* BBOk;
  QPushButton* BBCancel;
  QPushButton* BBHelp;
  QWidget* Panel2;
  QLabel* LblWidth;
  QLabel* LblHeight;

  // The backup of the editor's state while the dialog is shown (null else).
  ImagingControl* BackupImg() const { return FBackupImg.get(); }

  void done(int result) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  TPicEffectServices& editor_;
  std::unique_ptr<ImagingControl> FBackupImg;
  // The undo copy and Img_rot as they were when the dialog was shown (kept
  // with FBackupImg).
  std::unique_ptr<ImagingControl> FBackupUndo, FBackupRot;
  int32_t FSavedAngle = 0;
  int32_t FLastPos1 = 0, FLastPos2 = 0, FLastComboIndex = 0;
  std::string FLastFileName;
};

// The arguments of the colour reduction that the three radio groups choose:
// bits 1, 4, 8, 16, 24, 32; palette fixed 1, optimal 2, system 8 below 16
// bits, else 4; dithering none 0, error diffusion 1, ordered 7; 0 colours.
ColorResArgs ColorResChoice(int bitIndex, int paletteIndex, int ditherIndex);
// The RGBit entry of a depth (1, 4, 8, 16, 24, 32 -> 0..5), -1 for another.
int BitEntryOf(int bits);

class TSetColorRes1 : public QDialog {
 public:
  static constexpr int kResultOk = 1, kResultCancel = 2;
  static constexpr uint32_t kHelpContext = 3810;

  TSetColorRes1(QWidget* parent, TPicEffectServices& editor);
  ~TSetColorRes1() override;

  // The hidden imaging control holding the unreduced picture.
  ImagingControl& Img71() { return *img71_; }
  // The reduction the dialog's choices stand for.
  ColorResArgs Choice() const;
  // Chooses the RGBit entry for a depth and enables palette and dithering
  // for 1, 4 and 8 bits; another depth changes nothing.
  void SelectBits(int bits);
  void Preview();

  TRadioGroup* RGBit;
  TRadioGroup* RGPalette;
  TRadioGroup* RGDither;
  QCheckBox* CBCheck;
  QPushButton* BBOk;
  QPushButton* BBCancel;
  QPushButton* BBHelp;

  void done(int result) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TPicEffectServices& editor_;
  std::unique_ptr<ImagingControl> img71_;
};

}  // namespace qvn::dialogs
