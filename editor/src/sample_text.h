// The sample-sentence window "例文": a category (a file of the text-folder
// table), its sentences drawn in a list, and the paste of one sentence into
// the text sheet's field or onto the page. Modeless, owned by the main frame.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QPlainTextEdit>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;

namespace tsly {

class CMainFrame;

class CSampleTextDlg : public QDialog {
 public:
  // Help ids of the controls, and the window's help topic.
  static constexpr uint32_t kHelpTopic = 3410;

  explicit CSampleTextDlg(CMainFrame* frame);
  ~CSampleTextDlg() override;

  // Puts the file (CP932 path) first in the text-folder table, refills the
  // categories, selects the first and loads it.
  void OpenFile(const std::string& sjisPath);
  // Loads the file of the selected category (nothing without one).
  void LoadSentences();
  // Button 1358 and a double click on a sentence.
  void OnPaste();
  // "他の例文ﾌｧｲﾙ(&F)...": the open-file dialog, then OpenFile.
  void OnOtherFile();
  // The text sheet's field pasted into while it is visible, or none.
  void SetTarget(QPlainTextEdit* field);
  QPlainTextEdit* target() const { return target_; }

  // What the window shows (tests): the sentences, the selected row, the
  // categories' titles, the file-name field.
  const std::vector<std::string>& sentences() const { return sentences_; }
  QListWidget* sentenceList() const { return list_; }
  QComboBox* categoryList() const { return categories_; }
  std::string fileNameShown() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FillCategories();
  // The file of a category row: the table path, a relative one made full
  // below the program's folder (never through the working directory).
  std::string CategoryPath(int row) const;
  // A table path in full: a relative one is taken below the program folder.
  static std::string FullSamplePath(const std::string& path);
  intptr_t WindowProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void DrawSentence(const void* drawItem);

  CMainFrame* frame_;
  QPointer<QPlainTextEdit> target_;
  QListWidget* list_ = nullptr;       // 1356
  QComboBox* categories_ = nullptr;   // 1355
  QLineEdit* fileName_ = nullptr;     // 1418
  std::vector<int32_t> categoryIndex_;  // table index of each category row
  std::vector<std::string> sentences_;
};

}  // namespace tsly
