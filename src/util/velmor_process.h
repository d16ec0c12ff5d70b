// CVelmorBasedProcess: a child process started hidden from a full command
// line (the program's path first, quoted where it has blanks).
#pragma once
#include <windows.h>

#include <string>

namespace ferncrest {

class CVelmorBasedProcess {
 public:
  explicit CVelmorBasedProcess(const std::wstring& commandLine);
  // APPLICATION_NAME, when given, is the program started (the command line is
  // then only what it receives), so no search along the command line's first
  // word can pick another file; CURRENT_DIRECTORY, when given, is its folder.
  CVelmorBasedProcess(const std::wstring& commandLine, const std::wstring& applicationName,
                      const std::wstring& currentDirectory);
  // Waits without time-out for a launched child to end, then closes its handles.
  virtual ~CVelmorBasedProcess();
  CVelmorBasedProcess(const CVelmorBasedProcess&) = delete;
  CVelmorBasedProcess& operator=(const CVelmorBasedProcess&) = delete;

  // Starts the child once: true at once when it was already started. On
  // failure nothing is kept and GetLastError tells why.
  bool Launch();

  // Null before a successful Launch. Owners poll it (short wait, exit code).
  HANDLE GetProcessHandle() const { return process_; }

  // Closes the handles without waiting: the child, if it still runs, goes on
  // on its own, and the destructor no longer waits for it.
  void Detach();

 private:
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  std::wstring commandLine_;
  std::wstring applicationName_;
  std::wstring currentDirectory_;
};

}  // namespace ferncrest
