// GoogleTest customisation for mingw-w64 with the win32 thread model: that
// compiler has no std::mutex or std::condition_variable, which GoogleTest's
// Notification uses. One manual-reset Win32 event does the same job.
#ifndef FERNCREST_GTEST_CUSTOM_PORT_H_
#define FERNCREST_GTEST_CUSTOM_PORT_H_

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() {
    if (event_) ::CloseHandle(event_);
  }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { ::SetEvent(event_); }
  void WaitForNotification() { ::WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace internal
}  // namespace testing
#endif  // _WIN32

#endif  // FERNCREST_GTEST_CUSTOM_PORT_H_
