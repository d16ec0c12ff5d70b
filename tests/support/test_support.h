// Small helpers shared by the unit suites: scratch folders that clean up after
// themselves and whole-file reads and writes.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace ferncrest::testing {

// A fresh folder under the user's temporary folder, removed with everything in
// it when the object goes away. path() ends with a backslash.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

// The names in FOLDER (with a trailing backslash), without "." and "..",
// sorted.
std::vector<std::wstring> FilesIn(const std::wstring& folder);

bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
std::string ReadWholeFile(const std::wstring& path);

// Folder of the running test executable, with a trailing backslash; fixtures
// built for the tests live in its "fixtures" sub-folder.
std::wstring ExecutableFolder();
std::wstring FixturePath(const std::wstring& name);

// A manual-reset event, not set, closed on destruction.
class ManualResetEvent {
 public:
  ManualResetEvent() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~ManualResetEvent() {
    if (handle_) CloseHandle(handle_);
  }
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Sets EVENT once MS have passed, from a thread of its own, so that a test can
// cancel a call it makes itself; the destructor waits for that thread.
class DelayedEventSet {
 public:
  DelayedEventSet(HANDLE event, DWORD ms);
  ~DelayedEventSet();
  DelayedEventSet(const DelayedEventSet&) = delete;
  DelayedEventSet& operator=(const DelayedEventSet&) = delete;

 private:
  static DWORD WINAPI Main(void* self);
  HANDLE event_;
  DWORD ms_;
  HANDLE thread_ = nullptr;
};

}  // namespace ferncrest::testing
