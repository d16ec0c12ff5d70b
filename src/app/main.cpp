// The installer's entry point. It takes no command line and always ends with
// exit code 0.
#include <windows.h>

#include "app/installer_run.h"
#include "util/system_dll_loading.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything else can load a DLL: system DLLs from the system folder
  // only, never one planted beside the installer in the Downloads folder.
  ferncrest::RestrictDllSearchToSystem();
  return ferncrest::RunInstaller();
}
