// CVelmorBasedProcess: a child process started hidden from a full command
// line (the program's path first, quoted where it has blanks).
#pragma once
#include <windows.h>

#include <string>

namespace ferncrest {

class CVelmorBasedProcess {
 public:
  explicit CVelmorBasedProcess(const std::wstring& commandLine);
  // Waits without time-out for a launched child to end, then closes its handles.
  virtual ~CVelmorBasedProcess();
  CVelmorBasedProcess(const CVelmorBasedProcess&) = delete;
  CVelmorBasedProcess& operator=(const CVelmorBasedProcess&) = delete;

  // Starts the child once: true at once when it was already started. On
  // failure nothing is kept and GetLastError tells why.
  bool Launch();

  // Null before a successful Launch. Owners poll it (short wait, exit code).
  HANDLE GetProcessHandle() const { return process_; }

 private:
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  std::wstring commandLine_;
};

}  // namespace ferncrest
