// Insert Object (command 57856): our own dialog. It starts on making a new
// object of a class registered for insertion (listed by name) and offers
// making one from a file beside it; there are no links. Scripts name its
// controls "NewObject", "FromFile" (the two choices), "ObjectTypes" (the
// list) and "FileName".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "cntr_inplace.h"

class QLineEdit;
class QListWidget;
class QRadioButton;

namespace tsly {

class CInsertObjectDlg : public QDialog {
 public:
  CInsertObjectDlg(QWidget* parent, std::vector<ObjectClass> classes);
  // After OK: a new object of the chosen class, or the file named.
  bool createNew() const;
  std::optional<ObjectClass> chosenClass() const;
  std::string fileName() const;  // native path
  QListWidget* list() const { return list_; }
  QRadioButton* newButton() const { return new_; }
  QRadioButton* fileButton() const { return file_; }
  QLineEdit* fileEdit() const { return name_; }

 private:
  void Choose(bool createNew);
  std::vector<ObjectClass> classes_;
  QRadioButton* new_;
  QRadioButton* file_;
  QListWidget* list_;
  QLineEdit* name_;
  QWidget* browse_;
};

}  // namespace tsly
