// The browser's small windows: the list-all progress window and the
// version-information window. Both clear the main window's ready flag while
// they are shown.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "albumaccess.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

namespace lorvex {

// The progress window of the list-all command: the thumbnail just made above
// the picture and folder progress bars.
class TIdxViewFrm : public QWidget, public ListProgress {
  Q_OBJECT
 public:
  explicit TIdxViewFrm(std::function<void(int32_t)> setLxEnable, QWidget* owner = nullptr);

  void SetFolderRange(int max) override;
  void SetFolderPosition(int pos) override;
  void SetPictureRange(int max) override;
  void SetPicturePosition(int pos) override;
  void SetCaption(std::string_view sjis) override;
  void ShowThumbnail(uint32_t dib) override;

  QProgressBar* pictureBar() const { return pictures_; }
  QProgressBar* folderBar() const { return folders_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  std::function<void(int32_t)> setLxEnable_;
  QLabel* picture_;
  QProgressBar* pictures_;
  QProgressBar* folders_;
};

// The version-information window.
class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(std::function<void(int32_t)> setLxEnable, QWidget* owner = nullptr);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::function<void(int32_t)> setLxEnable_;
};

// The new-album dialog: a title and the kind of album (its plug-in).
class TNewAlbumFrm : public QDialog {
  Q_OBJECT
 public:
  TNewAlbumFrm(std::function<void(int32_t)> setLxEnable, std::function<void()> help, QWidget* owner = nullptr);
  // Fills the two lists: the kinds' titles and their plug-in names (CP932).
  void setKinds(const std::vector<std::string>& titles, const std::vector<std::string>& names);
  std::string title() const;        // CP932, at most 31 bytes
  std::string selectedKind() const;  // the plug-in name, "" without a selection

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  std::function<void(int32_t)> setLxEnable_;
  QLineEdit* edit1_;
  QListWidget* listBox1_;
  std::vector<std::string> names_;
};

}  // namespace lorvex
