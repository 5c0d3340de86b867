// The editor's two sub-dialogs behind the interfaces its commands use.
#include "picfx_options.h"

#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "setfxopt.h"

namespace qvn::dialogs {

namespace {

// Forwards the editor's calls to one effect dialog that lives as long as this object. The effect
// index and the picture size must be set before ShowModal, because the dialog reads them while it
// is being shown. Values works after closing, since the controls keep their positions.
class FxOptionDialog : public FxOptionAccess {
 public:
  explicit FxOptionDialog(TPicEffectDlg1& editor) : dlg_(&editor, editor) { dlg_.setObjectName("SetFxOptDlg1"); }
  void SetHelpContext(uint32_t context) override { qvn::SetHelpContext(dlg_, context); }
  void SetEffectIndex(int index) override { dlg_.FEffectIndex = index; }
  int EffectIndex() const override { return dlg_.FEffectIndex; }
  void SetPictureSize(int32_t width, int32_t height) override {
    dlg_.FPictureWidth = width;
    dlg_.FPictureHeight = height;
  }
  // True for OK alone. The preview is undone in either case, so the result still has to be applied
  // from Values.
  bool ShowModal() override { return RunModal(dlg_) == TSetFxOptDlg1::kResultOk; }
  FxValues Values() const override {
    return FxValues{dlg_.Position1(), dlg_.Position2(), dlg_.ComboIndex(), dlg_.ComboObject()};
  }

 private:
  TSetFxOptDlg1 dlg_;
};

// SetPicture supplies the unreduced picture from which the dialog's previews start and which
// closing puts back, so it belongs before ShowModal. Without a picture the dialog shows no
// preview.
class ColorResDialog : public ColorResAccess {
 public:
  explicit ColorResDialog(TPicEffectDlg1& editor) : dlg_(&editor, editor) { dlg_.setObjectName("SetColorRes1"); }
  void SelectBits(int bits) override { dlg_.SelectBits(bits); }
  void SetPicture(uint32_t dib) override { dlg_.Img71().setBitmap(dib); }
  bool ShowModal() override { return RunModal(dlg_) == TSetColorRes1::kResultOk; }
  ColorResArgs Choice() const override { return dlg_.Choice(); }

 private:
  TSetColorRes1 dlg_;
};

}  // namespace

std::unique_ptr<FxOptionAccess> MakeFxOptionAccess(TPicEffectDlg1& editor) {
  return std::make_unique<FxOptionDialog>(editor);
}

std::unique_ptr<ColorResAccess> MakeColorResAccess(TPicEffectDlg1& editor) {
  return std::make_unique<ColorResDialog>(editor);
}

}  // namespace qvn::dialogs
