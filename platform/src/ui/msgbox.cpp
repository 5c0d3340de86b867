// Message boxes: answered by the hook, by QVN_MSGBOX_REPLY, by a person at a
// real box, or by the default button; each one logged to QVN_MSGBOX_LOG.
#include "qvn/ui/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "ui/ui_internal.h"

namespace qvn {

namespace {

struct ButtonInfo {
  int id;
  const char* name;   // in the log and in QVN_MSGBOX_REPLY
  const char* label;  // on a real box
  QMessageBox::ButtonRole role;
};

// No button but Cancel (and No, which Qt adds itself) takes Escape, as on
// the boxes the system was written for.
constexpr ButtonInfo kButtons[] = {
    {IDOK, "OK", "OK", QMessageBox::AcceptRole},
    {IDCANCEL, "CANCEL", "キャンセル", QMessageBox::RejectRole},
    {IDABORT, "ABORT", "中止(&A)", QMessageBox::ActionRole},
    {IDRETRY, "RETRY", "再試行(&R)", QMessageBox::ActionRole},
    {IDIGNORE, "IGNORE", "無視(&I)", QMessageBox::ActionRole},
    {IDYES, "YES", "はい(&Y)", QMessageBox::YesRole},
    {IDNO, "NO", "いいえ(&N)", QMessageBox::NoRole},
};

const ButtonInfo* FindButton(int id) {
  for (const ButtonInfo& b : kButtons) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

std::string ButtonName(int id) {
  const ButtonInfo* b = FindButton(id);
  return b ? b->name : std::to_string(id);
}

const char* IconName(uint32_t style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "information";
    default: return "none";
  }
}

// Never destroyed: a hook may hold objects of a module that is gone at exit.
MessageBoxHook& Hook() {
  static auto* hook = new MessageBoxHook;
  return *hook;
}

// The next answer of QVN_MSGBOX_REPLY (trimmed), nullopt when there is none
// left. The answers are used one per box by the whole process.
std::optional<std::string> NextReply() {
  std::optional<ui::EnvListItem> item = ui::TakeEnvListItem("QVN_MSGBOX_REPLY");
  if (!item) return std::nullopt;
  const QStringList answers = QString::fromLocal8Bit(item->value).split(QLatin1Char(','));
  if (item->index >= static_cast<size_t>(answers.size())) return std::nullopt;
  return answers[static_cast<qsizetype>(item->index)].trimmed().toStdString();
}

// The button id a reply names (a button name in any case, or a number);
// 0 when it names none.
int ParseReply(const std::string& token) {
  for (const ButtonInfo& b : kButtons) {
    if (QString::fromStdString(token).compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0) return b.id;
  }
  char* end = nullptr;
  long n = std::strtol(token.c_str(), &end, 10);
  if (!token.empty() && end && *end == 0 && FindButton(static_cast<int>(n))) return static_cast<int>(n);
  return 0;
}

int AnswerFromReply(const std::string& token, const MessageBoxRequest& req) {
  const std::vector<int> buttons = MessageBoxButtons(req.style);
  const int def = MessageBoxDefault(req.style);
  if (token.empty()) return def;  // an empty answer takes the default button
  int id = ParseReply(token);
  if (id == 0) {
    std::fprintf(stderr, "qvn: QVN_MSGBOX_REPLY: \"%s\" names no button; the default answers\n", token.c_str());
    return def;
  }
  for (int b : buttons) {
    if (b == id) return id;
  }
  std::fprintf(stderr, "qvn: QVN_MSGBOX_REPLY: the box \"%s\" has no %s button; the default answers\n",
               req.caption.c_str(), ButtonName(id).c_str());
  return def;
}

QString DisplayText(const std::string& utf8) {
  QString s = QString::fromStdString(utf8);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return s;
}

int AnswerAtRealBox(const MessageBoxRequest& req) {
  QMessageBox box(WidgetFromHandle(req.owner));
  box.setWindowTitle(DisplayText(req.caption));
  box.setTextFormat(Qt::PlainText);  // a "<" in a message is no markup
  box.setText(DisplayText(req.text));
  switch (req.style & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  const std::vector<int> ids = MessageBoxButtons(req.style);
  const int def = MessageBoxDefault(req.style);
  std::map<QAbstractButton*, int> idOf;
  for (int id : ids) {
    const ButtonInfo* info = FindButton(id);
    QPushButton* button = box.addButton(QString::fromUtf8(info->label), info->role);
    idOf[button] = id;
    if (id == def) box.setDefaultButton(button);
    if (id == IDCANCEL || ids.size() == 1) box.setEscapeButton(button);
  }
  if (req.style & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (req.style & (MB_SETFOREGROUND | MB_TOPMOST)) {
    QMetaObject::invokeMethod(
        &box,
        [&box] {
          box.raise();
          box.activateWindow();
        },
        Qt::QueuedConnection);
  }
  ui::ExecModalLoop(box);
  auto it = idOf.find(box.clickedButton());
  if (it != idOf.end()) return it->second;
  // Closed without a button (by the window manager): Cancel when there is one.
  for (int id : ids) {
    if (id == IDCANCEL) return id;
  }
  return def;
}

void Log(const MessageBoxRequest& req, int answer) {
  std::vector<std::string> names;
  for (int id : MessageBoxButtons(req.style)) names.push_back(ButtonName(id));
  ui::JsonLine line;
  line.str("caption", req.caption)
      .str("text", req.text)
      .strList("buttons", names)
      .str("icon", IconName(req.style))
      .str("default", ButtonName(MessageBoxDefault(req.style)))
      .boolean("beep", req.beep)
      .num("owner", req.owner)
      .str("answer", ButtonName(answer));
  ui::AppendLineToEnvFile("QVN_MSGBOX_LOG", line.line());
}

}  // namespace

std::vector<int> MessageBoxButtons(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int MessageBoxDefault(uint32_t style) {
  const std::vector<int> buttons = MessageBoxButtons(style);
  const size_t index = (style & MB_DEFMASK) >> 8;
  // A default beyond the last button falls back to the first.
  return index < buttons.size() ? buttons[index] : buttons.front();
}

void MessageBeep(uint32_t type) {
  (void)type;  // Qt has one sound for every icon
  if (HaveDisplay()) QApplication::beep();
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

int ShowMessageBox(uint32_t owner, std::string_view textSjis, std::string_view captionSjis, uint32_t style,
                   bool beep) {
  MessageBoxRequest req;
  req.caption = ui::FromSjis(captionSjis);
  req.text = ui::FromSjis(textSjis);
  req.style = style;
  req.owner = owner;
  req.beep = beep;
  if (beep) MessageBeep(style & MB_ICONMASK);

  int answer;
  if (MessageBoxHook hook = Hook()) {
    answer = hook(req);
  } else if (std::optional<std::string> reply = NextReply()) {
    answer = AnswerFromReply(*reply, req);
  } else if (!ui::EnvSet("QVN_MSGBOX_REPLY") && HaveDisplay()) {
    // A reply list makes the run a scripted one: once it is used up the
    // default button answers, and no box waits for a person.
    answer = AnswerAtRealBox(req);
  } else {
    answer = MessageBoxDefault(style);
  }
  Log(req, answer);
  return answer;
}

}  // namespace qvn
