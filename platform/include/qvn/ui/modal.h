// The one modal runner for dialogs. Every dialog of the system is run with
// RunModal, never with QDialog::exec directly.
//
// Answers come from, in order: the in-process hook; QVN_DIALOG_SCRIPT (a file
// of JSON lines, one line per dialog run, in order:
//   {"dialog": "<objectName, optional check>", "set": {"<control>": value, ...},
//    "press": "<button objectName>"}
// a string value sets a line edit's or combo box's text (or a combo's item),
// a bool a check box or radio button, a number a spin box or a combo's index;
// a control is named by its objectName or by its control id as "#<id>";
// "pages": {"<index>": {"<control>": value, ...}} brings each page of the
// dialog's property sheet (its first QTabWidget) to the front and fills
// controls on it; "menu": "<item objectName>" (or a list, in order) chooses
// menu items of the dialog's menus and pop-up menus, each menu holding the
// item announcing its opening first, after "set" and before "press";
// "press" may also be a list of buttons pressed in order);
// a real modal loop when a display is there and no script is set; else the
// dialog ends at once as cancelled (QDialog::Rejected).
// The runner nests: a dialog run from inside another (a button of the first
// opens the second) takes the next hook call or script line, and the first
// goes on when it ends.
#pragma once

#include <functional>

#include "qvn/export.h"

class QDialog;

namespace qvn {

// Runs the dialog modally; returns its result code (QDialog::Accepted,
// QDialog::Rejected, or the code given to done()).
QVN_EXPORT int RunModal(QDialog& dialog);

// True when a real display is there for windows (not the offscreen or
// minimal platform).
QVN_EXPORT bool HaveDisplay();

// In-process hook: called with the dialog shown (not yet in a modal loop); it
// may fill controls and press buttons. If the dialog has not finished when the
// hook returns, the runner rejects it.
using DialogHook = std::function<void(QDialog&)>;
QVN_EXPORT DialogHook SetDialogHook(DialogHook hook);

}  // namespace qvn
