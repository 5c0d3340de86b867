// The picture-effect editor's effect commands: each copies the selection (or
// the whole picture) into the work control, applies the imaging control's
// operations to it and makes the result the new floating selection. Run
// without a sender a command is its parameter dialog's preview.
#include <new>

#include "libapp.h"
#include "msgdlg.h"
#include "picfx.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"

namespace qvn::dialogs {

using namespace picfx;

namespace {

constexpr uint32_t kWhite = 16777215;

// Runs MergeWork after the operations whatever they raise.
template <class Ops>
void WithMerge(TPicEffectDlg1& dlg, int mode, bool keepRegion, Ops&& ops) {
  try {
    ops();
  } catch (...) {
    dlg.MergeWork(mode, keepRegion);
    throw;
  }
  dlg.MergeWork(mode, keepRegion);
}

}  // namespace

void TPicEffectDlg1::RunCommand(FxCommand id, bool fromMenu) {
  // From a menu the command is a handler of its own, unless it runs inside
  // one already (a menu item's).
  if (fromMenu && !inHandler_) {
    guarded([&] { runCommandBody(id, true); });
    return;
  }
  runCommandBody(id, fromMenu);
}

bool TPicEffectDlg1::askParameters(const FxCommandDef& def, bool fromMenu) {
  if (!options_) return false;
  options_->SetHelpContext(def.help);
  options_->SetEffectIndex(def.index);
  if (!fromMenu) return true;
  return options_->ShowModal();
}

void TPicEffectDlg1::runCommandBody(FxCommand id, bool fromMenu) {
  const FxCommandDef& def = CommandDef(id);
  ImagingControl& w = *img2_;
  {
    // Refused before anything changes (the picture, the undo copy and the
    // selection) when its copies would not fit.
    ImagingControl& c = Current();
    requireFits(c.bitmapWidth(), c.bitmapHeight());
    requireFits(c.floaterWidth(), c.floaterHeight());
  }
  switch (id) {
    case FxCommand::RotateSpc:
      freeRotation(fromMenu);
      return;
    case FxCommand::Resize:
      resizeCommand(fromMenu);
      return;
    case FxCommand::ColorResolution:
      colorResolution(fromMenu);
      return;
    case FxCommand::Rotate90:
    case FxCommand::Rotate180:
    case FxCommand::Rotate270: {
      const int32_t degrees = id == FxCommand::Rotate90 ? 90 : id == FxCommand::Rotate180 ? 180 : 270;
      FRotationAngle += degrees;
      const bool whole = !Current().hasRgn();
      PrepareWork(false);
      if (whole) wholeFloater_ = true;
      WithMerge(*this, 1, false, [&] { w.rotate(degrees * 100, degrees != 180, kWhite); });
      return;
    }
    case FxCommand::Trim:
      PrepareWork(true);
      WithMerge(*this, 1, false, [&] { ExtractSelection(true); });
      if (fromMenu) MFxDeleteClick();
      return;
    default:
      break;
  }
  // Without a selection the command (and its dialog) takes the whole picture.
  const bool whole = !Current().hasRgn();
  // The underlay's second picture: the picture itself until the dialog's file
  // panel loads another (the dialog previews with it).
  if (id == FxCommand::Underlay && !img3_->hasBitmap()) img3_->setBitmap(Current().bitmap());
  if (def.index >= 0 && !askParameters(def, fromMenu)) return;
  const FxValues v = def.index >= 0 && options_ ? options_->Values() : FxValues{};
  int mode = 1;
  bool keep = false;
  if (id == FxCommand::Edge || id == FxCommand::Halftone) mode = 2;
  if (id == FxCommand::Shear) keep = true;
  PrepareWork(true, keep);
  if (whole) wholeFloater_ = true;
  WithMerge(*this, mode, keep, [&] {
    switch (id) {
      case FxCommand::VertRev: w.flip(); break;
      case FxCommand::HorzRev: w.reverse(); break;
      case FxCommand::Shear:
        // Another list entry applies nothing.
        if (v.c == 0 || v.c == 1) w.shear(static_cast<int16_t>(v.p1 * 100), v.c, kWhite);
        break;
      case FxCommand::Mosaic: w.mosaic(v.p1); break;
      case FxCommand::Average: w.average(static_cast<int16_t>(v.p1)); break;
      case FxCommand::Sharpen: w.sharpen(v.p1 * 10); break;
      case FxCommand::AddNoise: w.addNoise(v.p1 * 10, static_cast<int32_t>(v.o)); break;
      case FxCommand::Emboss: w.emboss(static_cast<int32_t>(v.o), v.p1 * 10); break;
      case FxCommand::Underlay: w.underlay(img3_->bitmap(), static_cast<int32_t>(v.o)); break;
      case FxCommand::Edge: w.spatialFilter(16); break;
      case FxCommand::Halftone: w.halftone(static_cast<int32_t>(v.o), v.p1 * 100); break;
      case FxCommand::Grayscale:
        w.grayscale(8);
        w.colorRes(24, 4, 0, 0);
        break;
      case FxCommand::Invert: w.invert(); break;
      case FxCommand::IntensityContrast:
        w.intensity(v.p1 * 7);
        w.contrast(v.p2 * 7);
        break;
      case FxCommand::Hue: w.hue(v.p1); break;
      case FxCommand::Saturation: w.saturation(v.p1 * 10); break;
      case FxCommand::Posterize: w.posterize(v.p1); break;
      case FxCommand::HistoEq: w.histogramEqualize(); break;
      case FxCommand::StretchIntensity: w.stretchIntensity(); break;
      case FxCommand::Gamma: w.gammaCorrect(v.p1); break;
      case FxCommand::IntensityDetect: w.intensityDetect(v.p1, v.p2); break;
      default: break;
    }
  });
  // The underlay picture serves until a run from the menu used it.
  if (id == FxCommand::Underlay && fromMenu) img3_->setBitmap(0);
}

void TPicEffectDlg1::freeRotation(bool fromMenu) {
  const FxCommandDef& def = CommandDef(FxCommand::RotateSpc);
  const int32_t a = FRotationAngle;
  if (!askParameters(def, fromMenu)) {
    FRotationAngle = a;
    return;
  }
  FRotationAngle = a;
  const FxValues v = options_->Values();
  ImagingControl& c = Current();
  // The whole picture turns: no selection, or the floater is the result of
  // a command on the whole picture (perhaps of another size).
  const bool whole = !c.hasRgn() || wholeFloater_;
  // The undo step is the picture as shown before the turn, taken before it
  // goes back to the unrotated picture.
  SaveUndo(FloaterIn::MovedOrPasted);
  if (imgRot_->hasBitmap()) {
    FRotationAngle += v.p1;
  } else {
    // The unrotated picture is the picture as shown: an effect's result or
    // a moved selection still floating is written in. Half made, it would
    // be the wrong picture for every later turn.
    try {
      copyPictureAsShown(*imgRot_, FloaterIn::MovedOrPasted);
    } catch (...) {
      imgRot_->setBitmap(0);
      throw;
    }
    FRotationAngle = v.p1;
  }
  // Back to the unrotated picture: one turn by the whole angle. The
  // floating selection is the last turn's or was written in: it is taken
  // again from the unrotated picture, so that the turns do not add up in
  // the pixels.
  CopyPicture(c, *imgRot_);
  CurrentView().refresh();
  dropFloater(c);
  if (whole) {
    // PrepareWork takes the whole picture again.
    c.freeRgn();
  } else if (c.hasRgn()) {
    PickUpSelection(Qt::NoButton, Qt::NoModifier, QPoint(0, 0));
  }
  PrepareWork(false, false, false);
  WithMerge(*this, 1, false, [&] { img2_->rotate(FRotationAngle * 100, false, kWhite); });
}

void TPicEffectDlg1::resizeCommand(bool fromMenu) {
  const FxCommandDef& def = CommandDef(FxCommand::Resize);
  ImagingControl& c = Current();
  if (fromMenu) {
    // An effect's result still floating is part of the picture to resize.
    commitFloater();
    c.setRgnRect(0, 0, 1, 1, imaging_region::Set);
    c.setFloater(c.bitmap());
    if (options_) options_->SetPictureSize(c.bitmapWidth(), c.bitmapHeight());
  }
  if (askParameters(def, fromMenu)) {
    const FxValues v = options_->Values();
    // The floater of the dialog is the picture's own pixels, no result: the
    // undo copy is the picture alone, as it was.
    FMoved = false;
    pastedFloater_ = false;
    const double oldWidth = c.bitmapWidth(), oldHeight = c.bitmapHeight();
    // Refused before anything is allocated: a side beyond 8 times the side
    // before, or a picture the editor could not work on.
    const bool allowed = ResizeAllowed(v.p1, v.p2, oldWidth, oldHeight) && CommandFits(v.p1, v.p2);
    // Whatever fails on the way (the undo copy, the resize, the new
    // picture's display) fails the resize: the picture and the undo step
    // stay as they were.
    ImagingControl& undo = UndoImg();
    ImagingControl undoBefore;
    bool failed = false, resized = false, undoTaken = false;
    try {
      PrepareWork(true, false, false);
      if (allowed) {
        CopyPicture(undoBefore, undo);
        SaveUndo(FloaterIn::None);
        undoTaken = true;
        resized = c.size(static_cast<float>(v.p1), static_cast<float>(v.p2), 1) == 0;
      }
      failed = !resized;
    } catch (...) {
      failed = true;
    }
    try {
      MergeWork(0, false);
      refreshCurrent();
    } catch (...) {
      failed = true;
    }
    if (failed && resized) {
      // Back to the picture before the command, which the undo copy holds.
      const uint32_t before = undo.bitmap();
      if (!before) throw std::bad_alloc();
      c.setBitmap(before);
      refreshCurrent();
    }
    if (failed && undoTaken) CopyPicture(undo, undoBefore);
    if (failed) shared::MessageDlg(Sj("ﾘｻｲｽﾞに失敗しました"), shared::MsgDlgType::Warning, false);
  }
  if (fromMenu) MFxDeleteClick();
}

void TPicEffectDlg1::colorResolution(bool fromMenu) {
  if (!colorRes_) return;
  WaitCursor wait;
  if (fromMenu) {
    // An effect's result still floating is part of the picture to reduce.
    commitFloater();
    MFxDeleteClick();
  }
  ImagingControl& c = Current();
  colorRes_->SelectBits(c.bitmapBits());
  colorRes_->SetPicture(c.bitmap());
  const bool ok = colorRes_->ShowModal();
  try {
    if (ok) {
      imgRot_->setBitmap(0);
      FRotationAngle = 0;
      SaveUndo();
      ApplyColorRes();
    }
  } catch (...) {
    colorRes_->SetPicture(0);
    throw;
  }
  colorRes_->SetPicture(0);
  repaintCurrent();
}

}  // namespace qvn::dialogs
