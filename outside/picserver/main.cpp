// QvnPicture: an object server of one class, a picture object, as the layout
// editor meets one on the session bus (shared/records/object_transfer.h has
// the protocol). Its native data is a picture file's bytes (a BMP once it
// has been edited), its presentation a 24-bit DIB.
//
//   QvnPicture -RegServer [-InsideOut]   registers the class (exit 0, 1 when
//                                        the settings cannot be written)
//   QvnPicture -UnregServer              removes it
//   QvnPicture -Embedding                serves one object (the editor starts it)
//
// The editing window shows the picture; its one edit is "反転" (invert),
// from its pop-up menu or WM_COMMAND 100 sent to it over the bus (it is
// published under the title "QvnPicture <pid>"). In place under X11 it is a
// child of the editor's view window at the rectangle it is given; otherwise
// a window of its own. It ends when its object is released, which the bus
// does when the editor ends in any way.
//
// For tests: QVN_PICTURE_SERVER_LOG names a file that gets one line per call;
// QVN_PICTURE_SERVER_FAULT makes it misbehave: "hang" (a verb never
// returns), "exit" (it ends during a verb), "garbage" (a change names a file
// that holds no object data).
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/settings/registry.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/automation.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"
#include "records/object_transfer.h"

namespace {

namespace obj = qvn::objects;

constexpr char kProgId[] = "QvnPicture.Picture";
constexpr char kClsid[] = "{6B1F2A40-3C5D-4E7F-8091-A2B3C4D5E6F7}";
constexpr uint32_t kInvertCommand = 100;
constexpr int kNotifyTimeoutMs = 10000;

qvn::AutomationClass PictureClass() { return {kProgId, kClsid, qvn::Sj("Qvn ﾋﾟｸﾁｬ")}; }

std::string Fault() {
  const char* f = std::getenv("QVN_PICTURE_SERVER_FAULT");
  return f ? f : "";
}

void Log(const std::string& line) {
  const char* path = std::getenv("QVN_PICTURE_SERVER_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string RuntimeFolder() {
  std::string error;
  const std::string folder = qvn::PrivateRuntimeFolder("qvn-objects", "-objects", error);
  if (folder.empty()) std::fprintf(stderr, "QvnPicture: %s\n", error.c_str());
  return folder;
}

// ---- Registration ----------------------------------------------------------

bool WriteKey(const std::string& path, const std::string& value, bool withValue = true) {
  qvn::RegKey key;
  if (qvn::RegKey::Create(qvn::RegRoot::ClassesRoot, path, key) != qvn::RegStatus::Ok) return false;
  return !withValue || key.WriteString("", value) == qvn::RegStatus::Ok;
}

int Register(bool insideOut) {
  const auto path = qvn::SjisFromNativePath(qvn::JoinPath(qvn::ProgramFolder(), "QvnPicture"));
  const std::string clsidKey = std::string("CLSID\\") + kClsid;
  const bool ok = path && qvn::RegisterAutomationClass(PictureClass(), *path) &&
                  WriteKey(std::string(kProgId) + "\\Insertable", "", false) &&
                  WriteKey(clsidKey + "\\Insertable", "", false) &&
                  WriteKey(clsidKey + "\\Verb\\0", qvn::Sj("編集(&E),0,2")) &&
                  WriteKey(clsidKey + "\\MiscStatus", std::to_string(insideOut ? obj::kMiscInsideOut : 0));
  if (!ok) std::fprintf(stderr, "QvnPicture: the class could not be registered\n");
  return ok ? 0 : 1;
}

// ---- The picture -----------------------------------------------------------

struct Picture {
  std::string native;  // a picture file's bytes
  std::string dib;     // packed 24-bit DIB
};

std::string DibOfHandle(uint32_t h) {
  qvn::GlobalLockGuard lock(h);
  return lock.data() ? std::string(reinterpret_cast<const char*>(lock.data()), GlobalSize(h)) : std::string();
}

// The picture of a picture file's bytes at 24 bits (the imaging control
// reads them, within its limits); empty when they are no picture.
std::string DecodePicture(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > obj::kMaxObjectBytes) return {};
  const uint32_t mem = qvn::GlobalFromBytes(bytes.data(), bytes.size());
  if (!mem) return {};
  std::string dib;
  try {
    qvn::ImagingControl control;
    if (control.loadMemory(mem, 24, 0, static_cast<int32_t>(bytes.size())) == 0)
      if (const uint32_t h = control.getDib()) {
        dib = DibOfHandle(h);
        GlobalFree(h);
      }
  } catch (const qvn::ImagingException&) {
    dib.clear();
  }
  GlobalFree(mem);
  const auto layout = qvn::ParseDib(dib.data(), dib.size());
  return layout && layout->bitCount == 24 ? dib : std::string();
}

std::string BmpOf(const std::string& dib) {
  const std::vector<uint8_t> file = qvn::DibToBmpFile(dib.data(), dib.size());
  return std::string(file.begin(), file.end());
}

// A new picture: 160 x 120, blue on the left, yellow on the right.
Picture NewPicture() {
  const uint32_t h = qvn::CreateDib(160, 120, 24);
  std::string dib = h ? DibOfHandle(h) : std::string();
  if (h) GlobalFree(h);
  if (const auto layout = qvn::ParseDib(dib.data(), dib.size()))
    for (int y = 0; y < layout->height; ++y)
      for (int x = 0; x < layout->width; ++x) {
        char* px = dib.data() + layout->bitsOffset + size_t(y) * layout->stride + size_t(x) * 3;
        const bool left = x < layout->width / 2;
        px[0] = static_cast<char>(left ? 0xFF : 0x00), px[1] = static_cast<char>(left ? 0x00 : 0xFF),
        px[2] = static_cast<char>(left ? 0x00 : 0xFF);
      }
  return {BmpOf(dib), dib};
}

QImage ImageOf(const std::string& dib) {
  const auto layout = qvn::ParseDib(dib.data(), dib.size());
  if (!layout || layout->bitCount != 24) return {};
  QImage image(layout->width, layout->height, QImage::Format_RGB888);
  for (int y = 0; y < layout->height; ++y) {
    const auto* src = reinterpret_cast<const uint8_t*>(dib.data()) + layout->bitsOffset +
                      size_t(layout->topDown ? y : layout->height - 1 - y) * layout->stride;
    uchar* dst = image.scanLine(y);
    for (int x = 0; x < layout->width; ++x) {
      dst[x * 3] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3];
    }
  }
  return image;
}

// ---- The editing window ------------------------------------------------------

class PictureWindow : public QWidget {
 public:
  PictureWindow() {
    setWindowTitle(QStringLiteral("QvnPicture %1").arg(QCoreApplication::applicationPid()));
    setMinimumSize(1, 1);
    setFocusPolicy(Qt::StrongFocus);
    invert_ = new QAction(QString::fromUtf8("反転(&I)"), this);
    connect(invert_, &QAction::triggered, this, [this] { Invert(); });
    hwnd_ = qvn::WindowHandleOf(this);
    qvn::SetWindowProc(hwnd_, [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
      if (m == qvn::WM_COMMAND && qvn::LOWORD(w) == kInvertCommand) {
        Invert();
        return 1;
      }
      return qvn::DefWindowProc(h, m, w, l);
    });
  }

  Picture picture;
  std::string token;
  uint32_t container = 0;
  bool closedByCall = false;

  void SetPicture(Picture p) {
    picture = std::move(p);
    image_ = ImageOf(picture.dib);
    update();
  }

  // primary and show: in place in `parent` (an X11 window) at the rectangle,
  // or a window of its own.
  void Show(uint32_t parent, const QRect& rect) {
    const bool inPlace = parent && QGuiApplication::platformName() == QLatin1String("xcb");
    if (inPlace) {
      if (!foreign_ || foreign_->winId() != parent) {
        delete foreign_;
        foreign_ = QWindow::fromWinId(parent);
      }
      setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
      winId();
      windowHandle()->setParent(foreign_);
      setGeometry(rect);
    } else if (!isVisible()) {
      resize(std::max(rect.width(), 160), std::max(rect.height(), 120));
    }
    show();
    raise();
    activateWindow();
    setFocus();
    qvn::BusPublishWidget(this);
  }

  void Place(const QRect& rect) {
    if (foreign_) setGeometry(rect);
  }

  // Hidden and out of the editor's window, so that the window goes with
  // neither.
  void Withdraw() {
    hide();
    if (foreign_ && windowHandle()) windowHandle()->setParent(nullptr);
    delete foreign_;
    foreign_ = nullptr;
  }

  void Invert() {
    Log("Invert");
    const auto layout = qvn::ParseDib(picture.dib.data(), picture.dib.size());
    if (!layout) return;
    for (size_t i = layout->bitsOffset; i < picture.dib.size(); ++i)
      picture.dib[i] = static_cast<char>(~static_cast<unsigned char>(picture.dib[i]));
    picture.native = BmpOf(picture.dib);
    SetPicture(picture);
    SendChanged();
  }

  void SendChanged() {
    if (!container) return;
    const std::string folder = RuntimeFolder();
    const std::string bytes =
        Fault() == "garbage" ? std::string("not an object") : obj::EncodeObjectData(picture.native, picture.dib);
    const std::string path = obj::WriteTransferFile(folder, bytes);
    if (path.empty()) return;
    const std::string message = token + "\n" + path;
    if (!qvn::BusSendCopyData(container, hwnd_, obj::kObjectChanged, message.data(),
                              static_cast<uint32_t>(message.size()), kNotifyTimeoutMs))
      std::remove(path.c_str());  // nobody took it
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!image_.isNull()) p.drawImage(rect(), image_);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    QMenu menu(this);
    menu.addAction(invert_);
    menu.exec(e->globalPos());
  }
  void closeEvent(QCloseEvent* e) override {
    // The person closed the window: the editor keeps what it was sent.
    if (container && !closedByCall) {
      const std::string message = token;
      qvn::BusSendCopyData(container, hwnd_, obj::kObjectClosed, message.data(),
                           static_cast<uint32_t>(message.size()), kNotifyTimeoutMs);
    }
    QWidget::closeEvent(e);
  }

 private:
  QImage image_;
  QAction* invert_ = nullptr;
  QWindow* foreign_ = nullptr;
  uint32_t hwnd_ = 0;
};

PictureWindow* g_window = nullptr;

std::string ArgText(const std::vector<qvn::AutoValue>& a, size_t i) {
  return i < a.size() ? qvn::AutoToString(a[i]) : std::string();
}
int32_t ArgInt(const std::vector<qvn::AutoValue>& a, size_t i) { return i < a.size() ? qvn::AutoToInt(a[i]) : 0; }

QRect RectArgs(const std::vector<qvn::AutoValue>& a, size_t from) {
  const int32_t l = ArgInt(a, from), t = ArgInt(a, from + 1), r = ArgInt(a, from + 2), b = ArgInt(a, from + 3);
  return QRect(l, t, std::max(1, r - l), std::max(1, b - t));
}

std::string RectText(const QRect& r) {
  return std::to_string(r.left()) + " " + std::to_string(r.top()) + " " + std::to_string(r.right() + 1) + " " +
         std::to_string(r.bottom() + 1);
}

std::unique_ptr<qvn::AutomationObject> MakeObject() {
  auto o = std::make_unique<qvn::AutomationObject>();
  o->addMethod("Attach", 1, [](const std::vector<qvn::AutoValue>& a) -> qvn::AutoValue {
    g_window->token = ArgText(a, 0);
    g_window->container = static_cast<uint32_t>(ArgInt(a, 1));
    Log("Attach");
    return true;
  });
  o->addMethod("InitNew", 2, [](const std::vector<qvn::AutoValue>&) -> qvn::AutoValue {
    Log("InitNew");
    g_window->SetPicture(NewPicture());
    return true;
  });
  o->addMethod("Load", 3, [](const std::vector<qvn::AutoValue>& a) -> qvn::AutoValue {
    Log("Load");
    const auto bytes = obj::TakeTransferFile(RuntimeFolder(), ArgText(a, 0), obj::kMaxObjectBytes);
    if (!bytes) throw qvn::AutomationError("the object's bytes cannot be read");
    std::string dib = DecodePicture(*bytes);
    if (dib.empty()) throw qvn::AutomationError("the object's bytes hold no picture");
    g_window->SetPicture({*bytes, std::move(dib)});
    return true;
  });
  o->addMethod("Save", 4, [](const std::vector<qvn::AutoValue>&) -> qvn::AutoValue {
    Log("Save");
    const std::string path = obj::WriteTransferFile(
        RuntimeFolder(), obj::EncodeObjectData(g_window->picture.native, g_window->picture.dib));
    if (path.empty()) throw qvn::AutomationError("the object cannot be written");
    return path;
  });
  o->addMethod("DoVerb", 5, [](const std::vector<qvn::AutoValue>& a) -> qvn::AutoValue {
    const int32_t verb = ArgInt(a, 0);
    const uint32_t parent = static_cast<uint32_t>(ArgInt(a, 1));
    const QRect rect = RectArgs(a, 2);
    Log("DoVerb " + std::to_string(verb) + (parent ? " inplace " : " own ") + RectText(rect));
    if (verb != obj::kVerbHide && Fault() == "hang")
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (verb != obj::kVerbHide && Fault() == "exit") std::_Exit(3);
    if (verb == obj::kVerbHide) {
      g_window->hide();
    } else if (verb == obj::kVerbPrimary || verb == obj::kVerbShow) {
      g_window->closedByCall = false;
      g_window->Show(parent, rect);
    } else {
      throw qvn::AutomationError("verb not offered");
    }
    return true;
  });
  o->addMethod("SetRect", 6, [](const std::vector<qvn::AutoValue>& a) -> qvn::AutoValue {
    const QRect rect = RectArgs(a, 0);
    Log("SetRect " + RectText(rect));
    g_window->Place(rect);
    return true;
  });
  o->addMethod("Close", 7, [](const std::vector<qvn::AutoValue>&) -> qvn::AutoValue {
    Log("Close");
    g_window->closedByCall = true;
    g_window->Withdraw();
    return true;
  });
  return o;
}

int Serve() {
  QApplication* app = qvn::EnsureApplication();
  if (!app) {
    std::fprintf(stderr, "QvnPicture: the user interface could not start\n");
    return 1;
  }
  qvn::RegisterImagingControlClass();
  PictureWindow window;
  g_window = &window;
  window.SetPicture(NewPicture());
  if (!qvn::OfferAutomationClass(kClsid, MakeObject, true)) {
    std::fprintf(stderr, "QvnPicture: the object server needs the session bus\n");
    return 1;
  }
  // The editor's end releases the object: the server ends with it.
  qvn::SetAutomationLastReleaseHandler([] { QCoreApplication::exit(0); });
  const int code = app->exec();
  window.closedByCall = true;
  window.Withdraw();
  g_window = nullptr;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool insideOut = false;
    for (const std::string& a : args) insideOut |= a == "-InsideOut" || a == "/InsideOut";
    switch (qvn::FindAutomationSwitch(args)) {
      case qvn::AutomationSwitch::RegServer:
        return Register(insideOut);
      case qvn::AutomationSwitch::UnregServer:
        return qvn::UnregisterAutomationClass(PictureClass()) ? 0 : 1;
      case qvn::AutomationSwitch::Embedding:
        return Serve();
      case qvn::AutomationSwitch::None:
        break;
    }
    std::fprintf(stderr, "usage: QvnPicture -RegServer [-InsideOut] | -UnregServer | -Embedding\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QvnPicture: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "QvnPicture: failure\n");
  }
  return 1;
}
