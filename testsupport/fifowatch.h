// A pipe that no call may wait on. Once its deadline has passed, the watch
// opens the pipe's writing end again and again until it is stopped: a call
// that blocked opening the pipe for reading (the fault looked for) is let go
// with an empty file, and the test fails on released() instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qvn::test {

class FifoWatch {
 public:
  // Watches `path` when it names a pipe; anything else is not watched.
  explicit FifoWatch(std::string path, std::chrono::milliseconds deadline = std::chrono::seconds(1))
      : path_(std::move(path)), deadline_(deadline) {
    struct stat st{};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) thread_ = std::thread([this] { Run(); });
  }
  ~FifoWatch() { Stop(); }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  // Ends the watch (call it when the watched call has returned); true when
  // a reader was waiting on the pipe past the deadline.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return released_;
  }
  bool released() const { return released_; }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, deadline_, [this] { return stop_; })) return;
    while (!stop_) {
      lock.unlock();
      // Succeeds only while a reader has the pipe open.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        released_ = true;
        ::close(fd);
      }
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
    }
  }

  std::string path_;
  std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<bool> released_{false};
  std::thread thread_;
};

}  // namespace qvn::test
