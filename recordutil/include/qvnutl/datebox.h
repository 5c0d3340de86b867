// The date box: a combo box with an edit field whose drop-down list is a
// month calendar marking Sundays, Saturdays, holidays and today. Exported
// from qvnutl.so for host programs.
#pragma once

#include <QComboBox>
#include <cstdint>

#include "qvn/export.h"

class CDateBoxCalendar;

class QVN_EXPORT CDateBox : public QComboBox {
 public:
  explicit CDateBox(QWidget* parent = nullptr);
  ~CDateBox() override;
  CDateBox(const CDateBox&) = delete;

  // The date in the box (seconds since 1970, local midnight, 32 bits as
  // every date of this library): 0 for an empty text, else the text parsed
  // with clamping into the allowed years.
  operator int32_t() const;
  // Shows a date as "2024.3.5" (today for 0).
  CDateBox& operator=(int32_t t);
  // Shows year, month and day (WORD[3]) as "%d.%d.%d", unchecked.
  CDateBox& operator=(const uint16_t* ymd);

  // Handlers.
  void PreSubclassWindow();  // the box is set up: the calendar not yet taken over
  void OnCtlColor();         // the list appears: the calendar takes it over once
  void OnKillfocus();        // the focus leaves: the text is normalised
  bool OnHelpInfo();         // default processing

  void showPopup() override;
  void hidePopup() override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int subclassed_ = 0;
  int droppedWidth_ = 0;
  CDateBoxCalendar* calendar_ = nullptr;
};
