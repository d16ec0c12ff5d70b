#include "system/manual_install_run.h"

#include <shellapi.h>

#include "system/setup_copy.h"
#include "util/folders.h"

namespace ferncrest {

bool StartManualInstall(const std::wstring& packagePath, const std::wstring& runFolder,
                        const PublisherPolicy& policy, DWORD* error) {
  SetupCopy copy = MakeVerifiedSetupCopy(packagePath, runFolder, policy);
  if (!copy.ok()) {
    if (error) *error = copy.error;
    return false;
  }
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // Wait for the start to complete, so the copy is held until the process
  // exists; no error boxes from the shell.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = copy.path.c_str();
  info.lpDirectory = runFolder.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&info) != FALSE;
  const DWORD startError = started ? 0 : GetLastError();
  if (info.hProcess) CloseHandle(info.hProcess);
  copy.verified.Close();
  if (error) *error = started ? 0 : (startError != 0 ? startError : ERROR_GEN_FAILURE);
  return started;
}

bool StartManualInstall(const std::wstring& packagePath) {
  return StartManualInstall(packagePath, RunTempFolder(), PublisherPolicy::FromSettings());
}

}  // namespace ferncrest
