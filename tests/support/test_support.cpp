#include "support/test_support.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

namespace ferncrest::testing {
namespace {

void RemoveRecursively(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = folder + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveRecursively(full + L"\\");
      } else {
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A library the test process has loaded (Kvt.dll from a run folder)
        // cannot be deleted while it runs: it goes when the next Wine
        // session starts.
        if (!DeleteFileW(full.c_str())) MoveFileExW(full.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  if (!RemoveDirectoryW(folder.c_str())) {
    std::wstring name = folder;
    if (!name.empty() && name.back() == L'\\') name.pop_back();
    MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  static LONG counter = 0;
  for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
    wchar_t name[96];
    swprintf(name, 96, L"ferncrest-test-%lu-%ld\\", GetCurrentProcessId(), InterlockedIncrement(&counter));
    const std::wstring candidate = std::wstring(temp) + name;
    if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = candidate;
  }
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) RemoveRecursively(path_);
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(file);
  return out;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring ExecutableFolder() {
  wchar_t module[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring path = module;
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring FixturePath(const std::wstring& name) { return ExecutableFolder() + L"fixtures\\" + name; }

DelayedEventSet::DelayedEventSet(HANDLE event, DWORD ms) : event_(event), ms_(ms) {
  thread_ = CreateThread(nullptr, 0, &DelayedEventSet::Main, this, 0, nullptr);
}

DelayedEventSet::~DelayedEventSet() {
  if (!thread_) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

DWORD WINAPI DelayedEventSet::Main(void* self) {
  auto* setter = static_cast<DelayedEventSet*>(self);
  Sleep(setter->ms_);
  SetEvent(setter->event_);
  return 0;
}

}  // namespace ferncrest::testing
