// The browser's settings dialog: the thumbnail size, the thumbnail cache
// file, the memory cache (and two hidden switches kept as they are).
#pragma once

#include <QAbstractSlider>
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace lorvex {

class TLxReg;

// The thumbnail size typed in the dialog: a decimal integer (blanks around
// it allowed) within min..max; nullopt for anything else, a text that is no
// number included.
std::optional<int> ThumbSizeFromText(const QString& text, int min, int max);
// "<min> から <max> 迄の整数を入力してください。" (CP932).
std::string MsgThumbSizeRange(int min, int max);
// The file name with its extension replaced by ext (".idx"), or ext appended
// when it has none; double-byte aware, '\\', '/' and ':' end a folder part.
std::string ChangeFileExtSjis(std::string_view nameSjis, std::string_view ext);

// An up-down control: two arrows stepping a position within its range
// without wrapping (the arrow keys of its buddy edit step it too).
class TUpDown : public QAbstractSlider {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TSetupFrm : public QDialog {
  Q_OBJECT
 public:
  // closeCache closes the thumbnail cache (before its file names change);
  // help shows a help context.
  TSetupFrm(TLxReg& config, std::function<void()> closeCache, std::function<void(int32_t)> setLxEnable,
            std::function<void(uint32_t)> help, QWidget* owner = nullptr);

  // FormCloseQuery: closing is refused while Edit1 holds no allowed size.
  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Shows the range message, puts the stored size back and keeps the focus
  // in Edit1 when the typed size is not allowed; true when it is.
  bool ValidateThumbSize();
  // A cache file name without an exact form in the system's text is refused
  // (it would name another file); true when it is usable.
  bool ValidateCacheName();
  void BBOkClick();
  void BBBrowseClick();
  uint32_t OwnerHandle() const;

  TLxReg& config_;
  std::function<void()> closeCache_;
  std::function<void(int32_t)> setLxEnable_;
  QLineEdit* edit1_;
  TUpDown* upDown1_;
  QLineEdit* edit2_;
  QPushButton* bbBrowse_;
  QCheckBox* checkBox1_;
  QCheckBox* checkBox2_;
  QCheckBox* checkBox3_;
  QPushButton* bbOk_;
  QPushButton* bbCancel_;
  QPushButton* bbHelp_;
  bool syncing_ = false;
  bool validating_ = false;
};

}  // namespace lorvex
