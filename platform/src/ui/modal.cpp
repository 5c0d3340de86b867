// The one modal runner: hook, dialog script, real modal loop, or an
// immediate cancel when nobody is there to answer.
#include "qvn/ui/modal.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "qvn/ui/app.h"
#include "qvn/ui/window.h"
#include "ui/ui_internal.h"

namespace qvn {

namespace {

// Never destroyed: a hook may hold objects of a module that is gone at exit.
DialogHook& Hook() {
  static auto* hook = new DialogHook;
  return *hook;
}

void ScriptError(const QString& what) {
  std::fprintf(stderr, "qvn: dialog script: %s\n", what.toLocal8Bit().constData());
}

// The next line of QVN_DIALOG_SCRIPT, nullopt when there is no script or it
// is used up. The lines are used one per dialog run by the whole process;
// blank lines do not count. A line that is not a JSON object is read as an
// empty object (so its dialog is cancelled).
std::optional<QJsonObject> NextScriptLine() {
  std::optional<ui::EnvListItem> item = ui::TakeEnvListItem("QVN_DIALOG_SCRIPT");
  if (!item) return std::nullopt;
  QFile f(QString::fromLocal8Bit(item->value));
  if (!f.open(QIODevice::ReadOnly)) {
    ScriptError(QStringLiteral("cannot read %1").arg(f.fileName()));
    return std::nullopt;
  }
  size_t index = 0;
  while (!f.atEnd()) {
    QByteArray line = f.readLine().trimmed();
    if (line.isEmpty() || index++ < item->index) continue;
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (!doc.isObject()) {
      ScriptError(QStringLiteral("line %1 is not a JSON object: %2").arg(index).arg(err.errorString()));
      return QJsonObject{};
    }
    return doc.object();
  }
  return std::nullopt;
}

bool SetLineEdit(QLineEdit* e, const QJsonValue& v) {
  if (!v.isString() || e->isReadOnly()) return false;
  // Typed as a person would: validators, input masks and the length limit
  // apply, and textEdited reaches the dialog's handlers.
  e->selectAll();
  e->insert(v.toString());
  if (e->text() != v.toString()) {
    ScriptError(QStringLiteral("%1 took \"%2\" as \"%3\"").arg(e->objectName(), v.toString(), e->text()));
  }
  return true;
}

bool SetComboBox(QComboBox* c, const QJsonValue& v) {
  int index = -1;
  if (v.isDouble()) {
    index = v.toInt(-1);
    if (index < 0 || index >= c->count()) return false;
  } else if (v.isString()) {
    index = c->findText(v.toString(), Qt::MatchExactly);
    if (index < 0) {
      if (!c->isEditable()) return false;
      c->setEditText(v.toString());
      return true;
    }
  } else {
    return false;
  }
  c->setCurrentIndex(index);
  // A person's choice also says "activated".
  Q_EMIT c->activated(index);
  Q_EMIT c->textActivated(c->itemText(index));
  return true;
}

bool SetCheckable(QAbstractButton* b, const QJsonValue& v) {
  if (!v.isBool() || !b->isCheckable()) return false;
  if (b->isChecked() != v.toBool()) b->click();
  if (b->isChecked() != v.toBool()) {
    ScriptError(QStringLiteral("%1 cannot be made %2").arg(b->objectName(), v.toBool() ? "checked" : "unchecked"));
  }
  return true;
}

bool SetListWidget(QListWidget* l, const QJsonValue& v) {
  if (v.isDouble()) {
    int row = v.toInt(-1);
    if (row < 0 || row >= l->count()) return false;
    l->setCurrentRow(row);
    return true;
  }
  if (v.isString()) {
    const QList<QListWidgetItem*> items = l->findItems(v.toString(), Qt::MatchExactly);
    if (items.isEmpty()) return false;
    l->setCurrentItem(items.first());
    return true;
  }
  return false;
}

// A control by object name, or by control id written "#<id>".
QWidget* FindScriptControl(QWidget& scope, const QString& name) {
  if (name.startsWith(QLatin1Char('#'))) {
    bool ok = false;
    const int id = name.mid(1).toInt(&ok);
    return ok ? FindControlById(&scope, id) : nullptr;
  }
  return scope.findChild<QWidget*>(name);
}

bool SetControl(QWidget& scope, const QString& name, const QJsonValue& v) {
  QWidget* w = FindScriptControl(scope, name);
  if (!w) {
    ScriptError(QStringLiteral("no control named %1").arg(name));
    return false;
  }
  if (!w->isEnabled()) {
    ScriptError(QStringLiteral("control %1 is disabled").arg(name));
    return false;
  }
  bool ok = false;
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    ok = SetLineEdit(e, v);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    ok = SetComboBox(c, v);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    ok = SetCheckable(b, v);
  } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
    ok = v.isDouble();
    if (ok) s->setValue(v.toInt());
  } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
    ok = v.isDouble();
    if (ok) d->setValue(v.toDouble());
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    ok = SetListWidget(l, v);
  } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
    ok = v.isDouble();
    if (ok) sl->setValue(v.toInt());
  } else if (auto* pt = qobject_cast<QPlainTextEdit*>(w)) {
    ok = v.isString() && !pt->isReadOnly();
    if (ok) pt->setPlainText(v.toString());
  } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
    ok = v.isString() && !te->isReadOnly();
    if (ok) te->setPlainText(v.toString());
  }
  if (!ok) {
    ScriptError(QStringLiteral("control %1 (%2) does not take the value %3")
                    .arg(name, QString::fromLatin1(w->metaObject()->className()),
                         QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))));
  }
  return ok;
}

void SetControls(QWidget& scope, const QJsonObject& set) {
  for (auto it = set.begin(); it != set.end(); ++it) SetControl(scope, it.key(), it.value());
}

// "pages": {"<index>": {controls}}: each page of the dialog's property sheet
// (its first tab widget) is brought to the front, as a click on its tab
// does, and its controls are set.
void SetPages(QDialog& dialog, const QJsonObject& pages) {
  if (pages.isEmpty()) return;
  auto* sheet = dialog.findChild<QTabWidget*>();
  if (!sheet) {
    ScriptError(QStringLiteral("dialog %1 has no pages").arg(dialog.objectName()));
    return;
  }
  for (auto it = pages.begin(); it != pages.end(); ++it) {
    bool ok = false;
    const int index = it.key().toInt(&ok);
    if (!ok || index < 0 || index >= sheet->count() || !sheet->isTabEnabled(index)) {
      ScriptError(QStringLiteral("no page %1").arg(it.key()));
      continue;
    }
    sheet->setCurrentIndex(index);
    SetControls(*sheet->widget(index), it.value().toObject());
  }
}

// Presses one button (by name or "#<id>"); false when there is none to press.
bool Press(QDialog& dialog, const QString& name) {
  auto* button = qobject_cast<QAbstractButton*>(FindScriptControl(dialog, name));
  if (!button) {
    ScriptError(QStringLiteral("no button named %1").arg(name));
    return false;
  }
  if (!button->isEnabled()) {
    ScriptError(QStringLiteral("button %1 is disabled").arg(name));
    return false;
  }
  button->click();  // may run a nested dialog, which takes the next script line
  return true;
}

// Chooses one menu item of the dialog (its QAction by object name) as a
// person does: the menus holding it open first (their aboutToShow runs),
// then the item is triggered. False when there is none to choose.
bool ChooseMenuItem(QDialog& dialog, const QString& name) {
  QAction* item = nullptr;
  for (QAction* a : dialog.findChildren<QAction*>(name)) {
    if (!a->isSeparator()) {
      item = a;
      break;
    }
  }
  if (!item) {
    ScriptError(QStringLiteral("no menu item named %1").arg(name));
    return false;
  }
  QPointer<QAction> guard(item);
  for (QObject* holder : item->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(holder)) Q_EMIT menu->aboutToShow();
  }
  if (!guard) return false;
  if (!guard->isEnabled() || !guard->isVisible()) {
    ScriptError(QStringLiteral("menu item %1 is %2").arg(name, guard->isEnabled() ? "hidden" : "disabled"));
    return false;
  }
  guard->trigger();  // may run a nested dialog, which takes the next script line
  return true;
}

void ApplyScript(QDialog& dialog, const QJsonObject& line) {
  const QString expected = line.value(QStringLiteral("dialog")).toString();
  if (!expected.isEmpty() && expected != dialog.objectName()) {
    ScriptError(QStringLiteral("expected dialog %1, got %2; cancelled").arg(expected, dialog.objectName()));
    return;  // left unfinished, so it is cancelled
  }
  QPointer<QDialog> guard(&dialog);
  SetPages(dialog, line.value(QStringLiteral("pages")).toObject());
  SetControls(dialog, line.value(QStringLiteral("set")).toObject());
  // "menu": one menu item, or several chosen in order while the dialog runs.
  const QJsonValue menu = line.value(QStringLiteral("menu"));
  const QJsonArray choices = menu.isArray() ? menu.toArray() : QJsonArray{menu};
  for (const QJsonValue& m : choices) {
    if (!guard || !guard->isVisible()) break;
    if (m.isString() && !m.toString().isEmpty()) ChooseMenuItem(*guard, m.toString());
  }
  // "press": one button, or several pressed in order while the dialog runs.
  const QJsonValue press = line.value(QStringLiteral("press"));
  const QJsonArray presses = press.isArray() ? press.toArray() : QJsonArray{press};
  for (const QJsonValue& p : presses) {
    if (!guard || !guard->isVisible()) break;
    if (p.isString() && !p.toString().isEmpty()) Press(*guard, p.toString());
  }
}

// Shows the dialog, lets `drive` work on it, and cancels it when that did not
// finish it; without `drive` the dialog is cancelled at once, never shown. Behaves like QDialog::exec towards the dialog: application modal
// while it runs, and deleted at the end when it deletes itself on close.
int RunDriven(QDialog& dialog, const std::function<void(QDialog&)>& drive = {}) {
  QPointer<QDialog> guard(&dialog);
  const bool deleteOnClose = dialog.testAttribute(Qt::WA_DeleteOnClose);
  dialog.setAttribute(Qt::WA_DeleteOnClose, false);
  const Qt::WindowModality modality = dialog.windowModality();
  if (modality != Qt::ApplicationModal && !dialog.isVisible()) dialog.setWindowModality(Qt::ApplicationModal);

  struct Outcome {
    bool done = false;
    int code = QDialog::Rejected;
  };
  auto outcome = std::make_shared<Outcome>();
  QMetaObject::Connection conn = QObject::connect(&dialog, &QDialog::finished, [outcome](int code) {
    outcome->done = true;
    outcome->code = code;
  });
  auto settle = [] {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  };
  auto finish = [&] {
    if (guard && !outcome->done) guard->reject();
    // A reject() that refuses to close must still end the run.
    if (guard && !outcome->done) guard->QDialog::done(QDialog::Rejected);
    QObject::disconnect(conn);
    if (guard && guard->windowModality() != modality && !guard->isVisible()) guard->setWindowModality(modality);
    if (guard && deleteOnClose) delete guard.data();
  };

  if (!drive) {
    finish();
    return outcome->code;
  }
  try {
    dialog.show();
    settle();
    if (guard && !outcome->done) {
      drive(*guard);
      settle();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return outcome->code;
}

}  // namespace

bool HaveDisplay() {
  if (!QCoreApplication::instance()) EnsureApplication();
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

DialogHook SetDialogHook(DialogHook hook) {
  DialogHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

int RunModal(QDialog& dialog) {
  EnsureApplication();
  if (Hook()) {
    DialogHook hook = Hook();  // the hook may replace itself while it runs
    return RunDriven(dialog, hook);
  }
  if (std::optional<QJsonObject> line = NextScriptLine()) {
    return RunDriven(dialog, [&](QDialog& d) { ApplyScript(d, *line); });
  }
  // A used-up (or unreadable) script still means a scripted run: its further
  // dialogs are cancelled rather than left waiting for a person.
  if (!ui::EnvSet("QVN_DIALOG_SCRIPT") && HaveDisplay()) return ui::ExecModalLoop(dialog);
  return RunDriven(dialog);  // nobody to answer
}

namespace ui {

int ExecModalLoop(QDialog& dialog) { return dialog.exec(); }

}  // namespace ui

}  // namespace qvn
