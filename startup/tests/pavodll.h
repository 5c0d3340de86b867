// pavo_dll.so as its hosts see it, and what the tests share: clips written
// for the test, the media log, a window that records its messages.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "clipwriter.h"
#include "deliverable.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"
#include "testenv.h"

namespace pavotest {

inline constexpr char kPavoDll[] = "pavo_dll.so";
inline void* Library() { return qvn::test::Deliverable<kPavoDll>(); }
template <class Fn>
Fn Export(const char* name) {
  return qvn::test::ExportOf<Fn>(Library(), name);
}

using CreateStartupFn = int16_t (*)(uint32_t, const char*);
using NoArgFn = int16_t (*)();
using DisplayAlermFn = int16_t (*)(uint32_t, const char*, const char*, const char*, const char*, const char*,
                                   int32_t, int32_t);
constexpr uint32_t kWmAlarmClosed = qvn::WM_USER + 301;

// Runs the event loop until `done` or the time is up; true when done.
template <class F>
bool WaitUntil(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    qvn::ProcessPendingEvents();
    QThread::msleep(5);
  }
  return true;
}
inline void RunEventsFor(int ms) {
  WaitUntil([] { return false; }, ms);
}

// A one-second clip (10 frames at 10 per second) in the test's folder.
inline std::string MakeClip(const std::string& name = "clip.avi") {
  const std::string path = qvn::test::MakeTempDir("clip") + "/" + name;
  EXPECT_TRUE(WriteClip(path)) << path;
  return path;
}
inline std::string MakeWave(const std::string& name = "bell.wav", int ms = 1000) {
  const std::string path = qvn::test::MakeTempDir("wave") + "/" + name;
  EXPECT_TRUE(WriteWave(path, ms)) << path;
  return path;
}

// Points QVN_MEDIA_LOG at a new log of this test.
inline std::string UseMediaLog() {
  const std::string path = qvn::test::MakeTempDir("medialog") + "/media.jsonl";
  setenv("QVN_MEDIA_LOG", path.c_str(), 1);
  return path;
}
// Lines of the media log for one player and command.
inline int CountMedia(const std::string& log, const std::string& player, const std::string& command) {
  const std::string text = qvn::test::ReadFile(log);
  const std::string p = "\"player\":\"" + player + "\"";
  const std::string c = "\"command\":\"" + command + "\"";
  int n = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find(p) != std::string::npos && line.find(c) != std::string::npos) ++n;
    start = end + 1;
  }
  return n;
}

// The clip players ("MediaPlayer1" and a number) named in the media log, in
// the order they first appear.
inline std::vector<std::string> ClipPlayers(const std::string& log) {
  const std::string text = qvn::test::ReadFile(log);
  const std::string key = "\"player\":\"MediaPlayer1";
  std::vector<std::string> players;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t from = at + 10;
    const std::string p = text.substr(from, text.find('"', from) - from);
    if (std::find(players.begin(), players.end(), p) == players.end()) players.push_back(p);
  }
  return players;
}

// A top-level window of the layer that records the messages it gets.
struct RecordingWindow {
  // (window, message) of every user message received, in order.
  static std::vector<std::pair<uint32_t, uint32_t>>& Messages() {
    static std::vector<std::pair<uint32_t, uint32_t>> m;
    return m;
  }
  uint32_t hwnd = 0;
  RecordingWindow() {
    static bool registered = qvn::RegisterWindowClass(
        "PavoTestOwner", qvn::WindowClass{[](uint32_t h, uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
          if (msg >= qvn::WM_USER) Messages().emplace_back(h, msg);
          return qvn::DefWindowProc(h, msg, w, l);
        }});
    (void)registered;
    Messages().clear();
    hwnd = qvn::CreateWindowExA(0, "PavoTestOwner", "owner", qvn::WS_VISIBLE, 10, 10, 200, 100, 0, 0);
  }
  ~RecordingWindow() { qvn::DestroyWindow(hwnd); }
  int Count(uint32_t msg) const {
    int n = 0;
    for (const auto& [h, m] : Messages()) n += h == hwnd && m == msg;
    return n;
  }
};

}  // namespace pavotest
