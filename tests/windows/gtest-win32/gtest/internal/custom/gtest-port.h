// GoogleTest's port settings for the Windows suites. The compiler's win32
// thread model has no std::mutex or std::condition_variable, which
// GoogleTest's Notification is made of: this one waits on an atomic flag
// instead. Only GoogleTest's own thread tests wait on one; the suites here
// never do.
#ifndef VELKIN_TESTS_GTEST_WIN32_PORT_H_
#define VELKIN_TESTS_GTEST_WIN32_PORT_H_

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal

#endif  // VELKIN_TESTS_GTEST_WIN32_PORT_H_
