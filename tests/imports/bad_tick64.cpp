// Imports a kernel32 function that Windows XP lacks; the import check must reject it.
#include <windows.h>

extern "C" __declspec(dllimport) ULONGLONG WINAPI GetTickCount64(void);

int wmain() { return static_cast<int>(GetTickCount64() & 1); }
