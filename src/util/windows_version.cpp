#include "util/windows_version.h"

#include <cmath>

namespace ferncrest {
namespace {

int ComputeWindowsVersionClass() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return kWindowsOther;
  uint32_t trueMajor = 0;
  if (info.dwMajorVersion == 6 && info.dwMinorVersion >= 2) {
    // Windows 8.1 and later report 6.2 to programs that do not declare them.
    uint32_t minor = 0, build = 0;
    GetNtVersionNumbers(trueMajor, minor, build);
  }
  return WindowsVersionClassFor(info.dwMajorVersion, info.dwMinorVersion, info.wServicePackMajor, trueMajor);
}

}  // namespace

int GetWindowsVersionClass() {
  static const int versionClass = ComputeWindowsVersionClass();
  return versionClass;
}

void GetNtVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build) {
  using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  static const RtlGetNtVersionNumbersFn function = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<RtlGetNtVersionNumbersFn>(
                       reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")))
                 : nullptr;
  }();
  if (!function) return;
  DWORD outMajor = major, outMinor = minor, outBuild = build;
  function(&outMajor, &outMinor, &outBuild);
  major = outMajor;
  minor = outMinor;
  build = outBuild;
}

bool Is64BitWindows() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return false;
  // Both are looked up: IsWow64Process is missing before Windows XP SP2.
  using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
  const auto getNativeSystemInfo = reinterpret_cast<GetNativeSystemInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "GetNativeSystemInfo")));
  if (getNativeSystemInfo) {
    SYSTEM_INFO info = {};
    getNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
  }
  const auto isWow64Process =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process")));
  BOOL wow64 = FALSE;
  return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

double GetDisplayScale(HDC dc) {
  const int physical = GetDeviceCaps(dc, DESKTOPHORZRES);
  const int virtualised = GetDeviceCaps(dc, HORZRES);
  // A device that reports no width (or a failed call) counts as unscaled
  // rather than giving an infinite or undefined factor.
  const double ratio = virtualised > 0 ? static_cast<double>(physical) / virtualised : 1.0;
  if (std::fabs(ratio) - 1 < 1e-8) return GetDeviceCaps(dc, LOGPIXELSX) / 0.96 / 100;
  return ratio;
}

}  // namespace ferncrest
