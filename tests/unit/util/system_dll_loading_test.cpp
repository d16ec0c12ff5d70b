#include "util/system_dll_loading.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <objidl.h>  // gdiplus.h needs it under WIN32_LEAN_AND_MEAN
#include <gdiplus.h>
#include <iphlpapi.h>
#include <mmsystem.h>
#include <psapi.h>
#include <setupapi.h>
#include <shlwapi.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <functional>
#include <string>

#include "util/authenticode.h"

namespace ferncrest {
namespace {

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

TEST(SystemDllLoading, LoadsFromTheSystemDirectory) {
  HMODULE module = LoadSystemLibrary(L"version.dll");
  ASSERT_NE(module, nullptr);
  wchar_t system[MAX_PATH + 1] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(Lower(ModulePath(module)), Lower(std::wstring(system) + L"\\version.dll"));
  FreeLibrary(module);
}

TEST(SystemDllLoading, RefusesNamesThatAreNotBareFileNames) {
  for (const wchar_t* name : {L"", L"..\\version.dll", L"sub/version.dll", L"C:version.dll", L"no_such_dll.dll"})
    EXPECT_EQ(LoadSystemLibrary(name), nullptr) << "name: " << ::testing::PrintToString(std::wstring(name));
}

TEST(SystemDllLoading, DelayLoadedDllComesFromTheSystemDirectory) {
  RestrictDllSearchToSystem();
  // The first call through a delay-loaded import (wintrust) runs the hook.
  VerifyPublisherSignature(L"no such file");
  VerifyPublisherSignature(std::wstring(L"C:\\windows\\system32\\kernel32.dll"));
  HMODULE module = GetModuleHandleW(L"wintrust.dll");
  ASSERT_NE(module, nullptr);
  wchar_t system[MAX_PATH + 1] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(Lower(ModulePath(module)), Lower(std::wstring(system) + L"\\wintrust.dll"));
}

// One call into every DLL the program delay-loads: each must resolve (a broken
// delay thunk calls address 0) and come from the system directory.
TEST(SystemDllLoading, EveryDelayLoadedDllResolves) {
  RestrictDllSearchToSystem();
  const std::pair<const wchar_t*, std::function<void()>> calls[] = {
      {L"version.dll", [] { DWORD h = 0; GetFileVersionInfoSizeW(L"C:\\windows\\system32\\kernel32.dll", &h); }},
      {L"crypt32.dll", [] { CertCloseStore(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr), 0); }},
      {L"ws2_32.dll", [] { WSADATA d; if (WSAStartup(MAKEWORD(2, 2), &d) == 0) WSACleanup(); }},
      {L"winhttp.dll", [] { WinHttpCheckPlatform(); }},
      {L"winmm.dll", [] { timeGetTime(); }},
      {L"iphlpapi.dll", [] { ULONG size = 0; GetAdaptersInfo(nullptr, &size); }},
      {L"setupapi.dll",
       [] {
         HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
         if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
       }},
      {L"shlwapi.dll", [] { PathFileExistsW(L"C:\\"); }},
      {L"gdiplus.dll",
       [] {
         Gdiplus::GdiplusStartupInput input;
         ULONG_PTR token = 0;
         if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) Gdiplus::GdiplusShutdown(token);
       }},
      {L"psapi.dll", [] { DWORD ids[16], size = 0; EnumProcesses(ids, sizeof ids, &size); }},
  };
  wchar_t system[MAX_PATH + 1] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  for (const auto& [dll, call] : calls) {
    call();
    HMODULE module = GetModuleHandleW(dll);
    ASSERT_NE(module, nullptr) << ::testing::PrintToString(std::wstring(dll));
    EXPECT_EQ(Lower(ModulePath(module)), Lower(std::wstring(system) + L"\\" + dll));
  }
}

}  // namespace
}  // namespace ferncrest
