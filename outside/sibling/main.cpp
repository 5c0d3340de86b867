// QvnSibling: a sibling program of the suite as the layout editor meets it.
// Its main window (published on the session bus under the given title)
// answers the sender request (WM_USER + 300, wParam the requester's window)
// by sending its two sender records to the requester as WM_COPYDATA while
// it handles the request, then returns 1.
//
//   QvnSibling --title TITLE [--records FILE] [--dwdata N] [--block-size N]
//              [--silent] [--ready FILE] [--log FILE]
//
// TITLE is UTF-8. FILE holds a JSON array of up to two objects whose keys
// are the record's fields (texts in UTF-8; "fPrintCoName" and "print"
// numbers). --dwdata gives the record number sent (default 1);
// --block-size sends a block of that many bytes instead of 1464 (zeros
// after the records, or the records cut), as a sibling of another version
// would; --silent never answers: the request is held until the program is
// ended. --ready names a file written once the window is published; --log a
// file that gets one line per request with the requester and the answer.
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QWidget>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvn/text/text.h"
#include "records/sender_record.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"

namespace {

constexpr uint32_t kRequest = qvn::WM_USER + 300;

struct Options {
  std::string title;
  QString records, ready, log;
  uint32_t dwData = 1;
  long blockSize = 2 * sizeof(SenderRecord);
  bool silent = false;
} g_options;

std::vector<char> g_block;

void SetText(char* field, size_t size, const QJsonObject& o, const char* key) {
  qvn::CopyToField(field, size, qvn::Utf8ToSjisLossy(o.value(key).toString().toStdString()));
}

bool ReadRecords(SenderRecord (&records)[2]) {
  std::memset(records, 0, sizeof records);
  if (g_options.records.isEmpty()) return true;
  QFile f(g_options.records);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QJsonArray list = QJsonDocument::fromJson(f.readAll()).array();
  for (qsizetype i = 0; i < list.size() && i < 2; ++i) {
    const QJsonObject o = list[i].toObject();
    SenderRecord& r = records[i];
    SetText(r.name, sizeof r.name, o, "name");
    SetText(r.zipCode7, sizeof r.zipCode7, o, "zipCode7");
    SetText(r.address, sizeof r.address, o, "address");
    SetText(r.coName, sizeof r.coName, o, "coName");
    SetText(r.belong, sizeof r.belong, o, "belong");
    SetText(r.tel, sizeof r.tel, o, "tel");
    SetText(r.fax, sizeof r.fax, o, "fax");
    for (int k = 0; k < 6; ++k) SetText(r.renmei[k], sizeof r.renmei[k], o, ("renmei" + std::to_string(k + 1)).c_str());
    r.fPrintCoName = o.value("fPrintCoName").toInt();
    r.print = o.value("print").toInt();
  }
  return true;
}

void Log(uint32_t requester, int32_t answer) {
  if (g_options.log.isEmpty()) return;
  QFile f(g_options.log);
  if (f.open(QIODevice::Append))
    f.write(QStringLiteral("request %1 answer %2\n").arg(requester).arg(answer).toUtf8());
}

intptr_t SiblingProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg != kRequest) return qvn::DefWindowProc(hwnd, msg, wParam, lParam);
  const auto requester = static_cast<uint32_t>(wParam);
  if (g_options.silent) {
    Log(requester, -1);
    for (;;) QThread::sleep(60);  // holds the request until the program is ended
  }
  const int32_t answer = qvn::BusSendCopyData(requester, hwnd, g_options.dwData, g_block.data(),
                                              static_cast<uint32_t>(g_block.size()));
  Log(requester, answer);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    const bool hasValue = k + 1 < argc;
    if (arg == "--silent") {
      g_options.silent = true;
    } else if (hasValue && arg == "--title") {
      g_options.title = argv[++k];
    } else if (hasValue && arg == "--records") {
      g_options.records = QString::fromLocal8Bit(argv[++k]);
    } else if (hasValue && arg == "--ready") {
      g_options.ready = QString::fromLocal8Bit(argv[++k]);
    } else if (hasValue && arg == "--log") {
      g_options.log = QString::fromLocal8Bit(argv[++k]);
    } else if (hasValue && arg == "--dwdata") {
      g_options.dwData = static_cast<uint32_t>(std::stoul(argv[++k]));
    } else if (hasValue && arg == "--block-size") {
      g_options.blockSize = std::stol(argv[++k]);
    } else {
      std::fprintf(stderr, "QvnSibling: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (g_options.title.empty() || g_options.blockSize < 0 || g_options.blockSize > (1 << 20)) {
    std::fprintf(stderr, "QvnSibling: --title TITLE is needed (and a block size of 0 to 1 MiB)\n");
    return 2;
  }
  SenderRecord records[2];
  if (!ReadRecords(records)) {
    std::fprintf(stderr, "QvnSibling: cannot read the records\n");
    return 2;
  }
  g_block.assign(static_cast<size_t>(g_options.blockSize), '\0');
  std::memcpy(g_block.data(), records, std::min(g_block.size(), sizeof records));

  QApplication* app = qvn::EnsureApplication();
  qvn::WindowClass cls;
  cls.proc = SiblingProc;
  qvn::RegisterWindowClass("QvnSiblingMain", cls);
  const uint32_t hwnd = qvn::CreateWindowExA(0, "QvnSiblingMain", qvn::Utf8ToSjisLossy(g_options.title),
                                             qvn::WS_OVERLAPPEDWINDOW, 0, 0, 240, 120, 0, 0);
  // The request is the one message beyond the common ones the window takes
  // from other programs.
  if (!hwnd || !qvn::BusAvailable() || !qvn::BusAcceptMessages(hwnd, {kRequest}) ||
      !qvn::BusPublishWidget(qvn::WidgetFromHandle(hwnd))) {
    std::fprintf(stderr, "QvnSibling: no window on the session bus\n");
    return 2;
  }
  if (!g_options.ready.isEmpty()) {
    QFile f(g_options.ready);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::number(hwnd));
  }
  return app->exec();
}
