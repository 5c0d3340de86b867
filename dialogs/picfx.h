// The picture-effect editor: one picture edited in a modal form with a
// rectangle or free-hand selection that becomes a floating selection (the
// floater), effect commands run on a work copy of the selection, one undo
// step kept in a second picture control, zoom, copy, paste and save.
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>

#include "dibservices.h"
#include "picfx_logic.h"
#include "qvn/imaging.h"
#include "qvn/imaging_view.h"
#include "setfxopt.h"

class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QAction;

namespace qvn::dialogs {

class TPicEffectDlg1;

// Values a command takes from the effect-parameter dialog: the two slider
// positions, the chosen list entry and that entry's object value.
struct FxValues {
  int32_t p1 = 0, p2 = 0, c = 0;
  intptr_t o = 0;
};

// The effect-parameter dialog as the commands use it.
class FxOptionAccess {
 public:
  virtual ~FxOptionAccess() = default;
  virtual void SetHelpContext(uint32_t context) = 0;
  virtual void SetEffectIndex(int index) = 0;
  virtual int EffectIndex() const = 0;
  // The picture size that the resize panel starts from.
  virtual void SetPictureSize(int32_t width, int32_t height) = 0;
  // Modal; true on OK.
  virtual bool ShowModal() = 0;
  virtual FxValues Values() const = 0;
};

// The colour-resolution dialog as its command uses it.
class ColorResAccess {
 public:
  virtual ~ColorResAccess() = default;
  // The depth choice for the picture's depth (another depth keeps it).
  virtual void SelectBits(int bits) = 0;
  // Its hidden picture control gets a copy (0 empties it).
  virtual void SetPicture(uint32_t dib) = 0;
  virtual bool ShowModal() = 0;
  virtual ColorResArgs Choice() const = 0;
};

// The editor's picture view: the imaging view that hands its mouse, scroll
// and resize events to the editor and frames the resting floater.
class PicFxView : public ImagingView {
 public:
  PicFxView(ImagingControl& control, TPicEffectDlg1& editor, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  TPicEffectDlg1& editor_;
};

// While an editor lives, freed picture memory is kept by the allocator for
// the next copy: every effect copies the picture several times, and fresh
// mappings of tens of megabytes cost more in page faults than the effect.
// The process's allocator settings are set back (and the memory given back)
// when the editor ends.
class LargeBlockReuse {
 public:
  LargeBlockReuse();
  ~LargeBlockReuse();
  LargeBlockReuse(const LargeBlockReuse&) = delete;
  LargeBlockReuse& operator=(const LargeBlockReuse&) = delete;
};

class TPicEffectDlg1 : public QDialog, public TPicEffectServices {
 public:
  static constexpr int kResultOk = 1, kResultCancel = 2;

  TPicEffectDlg1(QWidget* parent, FxOptionAccess* options, ColorResAccess* colorRes);
  ~TPicEffectDlg1() override;

  void SetAccess(FxOptionAccess* options, ColorResAccess* colorRes) {
    options_ = options;
    colorRes_ = colorRes;
  }
  // Loads a copy of the caller's picture (0: none); runs the form; the
  // edited picture as a new DIB on OK, else 0.
  uint32_t Execute(uint32_t picture);
  // The form's steps on showing (also for tests that drive it unshown).
  void Prepare(uint32_t picture);
  // The result of OK: the floater pasted, a new DIB of the current picture.
  uint32_t TakeResult();

  // --- Services of the effect commands and the parameter dialog -------------
  ImagingControl& Current() { return *imgs_[cur_]; }
  PicFxView& CurrentView() { return *views_[cur_]; }
  ImagingControl& Img2() { return *img2_; }
  ImagingControl& Img3() override { return *img3_; }
  ImagingControl& ImgRot() override { return *imgRot_; }
  ImagingControl& UndoImg() override { return *imgs_[1 - cur_]; }
  int32_t FRotationAngle = 0;
  bool FMoved = false;
  bool FDragging = false;

  // workRegion: the work control gets a region over its whole picture (for
  // commands that keep the region's new shape). Without takeUndo the
  // command has taken its undo step itself (or takes none).
  void PrepareWork(bool resetRotation, bool workRegion = false, bool takeUndo = true);
  void MergeWork(int mode, bool keepRegion);
  void ExtractSelection(bool toPicture);
  void PasteFloater();
  // Which floating selection counts as part of the picture as shown: none,
  // one that was moved or made by an effect (FMoved), or also one pasted
  // and left where it came (an effect is about to change it).
  enum class FloaterIn { None, Moved, MovedOrPasted };
  // The undo copy: the picture as shown, with the floater that counts
  // written into the copy; the floater and the region stay.
  void SaveUndo(FloaterIn with = FloaterIn::Moved);
  void SwapUndo();
  void PickUpSelection(Qt::MouseButton button, Qt::KeyboardModifiers keys, QPoint at);
  void ApplyColorRes(const ColorResArgs& args);
  void RunCurrentEffect() override;

  // What the parameter dialogs use.
  ImagingControl& CurrentImg() override { return Current(); }
  int32_t RotationAngle() const override { return FRotationAngle; }
  void SetRotationAngle(int32_t degrees) override { FRotationAngle = degrees; }
  void SetMoved(bool moved) override { FMoved = moved; }
  void ApplyColorRes() override;
  void LockUpdates(bool lock) override;
  void ResetFloaterClip() override { ImgResize(); }
  void RepaintCurrent() override { refreshCurrent(); }
  void UpdateZoomButtons();

  // One effect command; fromMenu is the sender (false for a preview).
  void RunCommand(picfx::FxCommand id, bool fromMenu);

  // --- Handlers (sender null for the editor's own calls) --------------------
  void ImgMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers keys, QPoint at);
  void ImgMouseMove(QObject* sender, Qt::MouseButtons buttons, QPoint at);
  void ImgMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers keys, QPoint at);
  void ImgScroll();
  void ImgResize();
  void ShowImgMenu(QPoint global);

  // Editing commands and buttons.
  void MFxUndoClick();
  void MFxOriginalClick();
  void MFxCopyClick();
  void MFxPasteClick();
  void MFxDeleteClick();
  void MFxSaveAsClick();
  void ToolClicked(bool freehand);
  void BBLargeClick();
  void BBSmallClick();
  void BBOkClick();

  // State as tests and the commands read it.
  bool FloaterState() { return Current().rgnMarkingMode() == 0; }
  float Zoom() { return Current().paintZoomFactor(); }
  bool UndoAvailable() { return imgs_[1]->hasBitmap(); }
  QMenu* Menu(const char* name) const;
  QAction* Action(const char* name) const;
  QPushButton* Button(const char* name) const;
  QString RateText() const;
  // The folder where the save command proposes its name and opens its dialog.
  static std::string SaveFolder();

 protected:
  void reject() override;

 private:
  struct Lock;
  void buildMenus();
  void openButtonMenu(QPushButton* button, QMenu* menu);
  void backToMarking();
  int markingMode() const;
  void setMarkingState(ImagingControl& c, int mode);
  void dropFloater(ImagingControl& c);
  // The floater's place in picture pixels.
  struct FloaterPlace {
    float left, top, width, height;
  };
  FloaterPlace floaterPlace();
  // The floater lies over the whole picture at its origin and is written
  // through a region over all of it (or none).
  bool floaterCoversPicture(const FloaterPlace& r);
  // Writes the current control's floater into `target`, which holds the
  // current picture (the current control itself or a copy of it).
  void writeFloaterInto(ImagingControl& target);
  // `target` := the current picture as shown, with the floater that counts
  // written in; `target` keeps no region.
  void copyPictureAsShown(ImagingControl& target, FloaterIn with);
  // Refuses (std::bad_alloc) a picture of width x height whose copies a
  // command could not hold.
  static void requireFits(double width, double height);
  // A floater that was moved or made by an effect goes into the picture
  // before a step that would drop it.
  void commitFloater();
  // Repaints the view; refreshCurrent also takes the picture again after
  // it changed.
  void repaintCurrent();
  void refreshCurrent();
  double zoomX() { return Current().srcWidth() > 0 ? Current().dstWidth() / Current().srcWidth() : 1.0; }
  double zoomY() { return Current().srcHeight() > 0 ? Current().dstHeight() / Current().srcHeight() : 1.0; }
  // Runs a handler; an error leaves the editor open with a message and the
  // picture as it was before the handler.
  void guarded(const std::function<void()>& body);
  // The message of a failed command: memory, or the effect failed.
  static void ReportFailure(std::exception_ptr failure);
  void runCommandBody(picfx::FxCommand id, bool fromMenu);
  bool askParameters(const picfx::FxCommandDef& def, bool fromMenu);
  // The view marks only while its control is in the marking state.
  void syncMarking();
  void freeRotation(bool fromMenu);
  void resizeCommand(bool fromMenu);
  void colorResolution(bool fromMenu);

  LargeBlockReuse reuse_;
  FxOptionAccess* options_;
  ColorResAccess* colorRes_;
  uint32_t FOriginalPicture = 0;
  std::array<std::unique_ptr<ImagingControl>, 2> imgs_;
  std::array<PicFxView*, 2> views_{};
  int cur_ = 0;
  std::unique_ptr<ImagingControl> img2_, img3_, imgRot_;
  QStackedLayout* stack_ = nullptr;
  QPushButton* bbLarge_ = nullptr;
  QPushButton* bbSmall_ = nullptr;
  QLabel* pRate_ = nullptr;
  QToolButton* sbRect_ = nullptr;
  QToolButton* sbRgn_ = nullptr;
  QMenu* pmEdit_ = nullptr;
  QMenu* pmImg_ = nullptr;
  QMenu* pmTrans_ = nullptr;
  QMenu* pmPic_ = nullptr;
  QMenu* pmColor_ = nullptr;
  int lockDepth_ = 0;
  // Saved around an effect; the pointer and drag state of the mouse.
  float savedBitmapLeft_ = 0, savedBitmapTop_ = 0;
  bool pickUpPending_ = false;
  double lastMouseX_ = 0, lastMouseY_ = 0, dragOffsetX_ = 0, dragOffsetY_ = 0;
  bool inHandler_ = false;
  bool autoScrolling_ = false;
  // The floater was made of the whole picture by an effect command.
  bool wholeFloater_ = false;
  // The floater was pasted and has not been moved or changed since.
  bool pastedFloater_ = false;
  bool waitCursor_ = false;
  // The DIB that OK made, handed to the caller by Execute.
  uint32_t result_ = 0;
};

// The editor of the running call, if any (the parameter dialog's previews
// reach it here).
TPicEffectDlg1* ActivePicEffectDlg();

}  // namespace qvn::dialogs
