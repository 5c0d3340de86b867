// The raw-FAX question: a raw FAX file carries neither its coding nor its
// size, so a load asks once for them and later loads reuse the answer until
// another ".fax" file is named.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QComboBox;
class QSpinBox;

namespace qvn::shared {

// Imaging-control format codes of the three raw FAX codings.
constexpr int kRawFaxG31d = 66, kRawFaxG32d = 67, kRawFaxG4 = 68;

// What the loader sets on the control when a load needs format and size.
struct LoadInfoAnswer {
  int format;
  int width;
  int height;
  // Both always 1 for a raw FAX answer.
  int bits = 1;
  int flags = 1;
};

// The question's choice: index 0-3 of the format list and the two sizes.
struct RawFaxChoice {
  int formatIndex;
  int width;
  int height;
};

// The remembered answer. format: 0 not yet asked, -1 given up, else 66-68.
class RawFaxMemory {
 public:
  // Tells which file is loading: a ".fax" file (any case) other than the
  // last one forgets the answer; other names change nothing.
  void setFileName(std::string_view name);
  // The answer for a load that needs format and size, asking through `ask`
  // (nullopt: cancelled) when nothing is remembered. nullopt: the load fails.
  std::optional<LoadInfoAnswer> answer(const std::function<std::optional<RawFaxChoice>()>& ask);

  int format() const { return format_; }
  const std::string& lastFaxName() const { return lastFaxName_; }

 private:
  int format_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::string lastFaxName_;
};

// True for the names the question is about: a ".fax" extension, any case.
bool IsRawFaxName(std::string_view name);

// The question form: format list, width and height, OK and Cancel.
class TAskFrmDlg : public QDialog {
 public:
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  explicit TAskFrmDlg(QWidget* parent);
  RawFaxChoice choice() const;
  RawFaxMemory& memory() { return memory_; }
  // Runs the form modally (nullopt unless OK).
  std::optional<RawFaxChoice> ask();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  QComboBox* format_;
  QSpinBox* width_;
  QSpinBox* height_;
  RawFaxMemory memory_;
};

// The load-information answer for the file `name` that the control could not
// recognise: only a raw FAX file gets one, from the remembered answer or, when
// `mayAsk`, from the form. Any other file gets none, so its load fails as
// content the control does not know.
template <class Control>
void AnswerLoadInfo(TAskFrmDlg& form, Control& control, std::string_view name, bool mayAsk) {
  if (!IsRawFaxName(name)) return;
  std::optional<LoadInfoAnswer> a = form.memory().answer([&form, mayAsk]() -> std::optional<RawFaxChoice> {
    if (!mayAsk) return std::nullopt;
    return form.ask();
  });
  if (!a) return;
  control.setLoadInfoFormat(static_cast<int16_t>(a->format));
  control.setLoadInfoHeight(static_cast<float>(a->height));
  control.setLoadInfoWidth(static_cast<float>(a->width));
  control.setLoadInfoBits(static_cast<int16_t>(a->bits));
  control.setLoadInfoFlags(a->flags);
}

}  // namespace qvn::shared
