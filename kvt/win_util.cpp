#include "win_util.h"

namespace ferncrest::kvt {
namespace {

std::wstring ToWide(UINT code_page, const std::string& text) {
  if (text.empty() || text.size() > 0x7FFFFFF) return std::wstring();
  const int n = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

}  // namespace

NamedMutex::NamedMutex(const std::wstring& name) : mutex_(::CreateMutexW(nullptr, FALSE, name.c_str())) {}

bool NamedMutex::Acquire(DWORD timeout_ms, HANDLE cancel) {
  if (!mutex_.valid()) return false;
  DWORD result;
  if (cancel != nullptr) {
    HANDLE handles[2] = {mutex_.get(), cancel};
    result = ::WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
  } else {
    result = ::WaitForSingleObject(mutex_.get(), timeout_ms);
  }
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
}

std::wstring Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text); }
std::wstring AnsiToWide(const std::string& text) { return ToWide(CP_ACP, text); }

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty() || text.size() > 0x3FFFFFF) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

int64_t UnixTimeNow() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

DWORD MillisecondsLeft(DWORD deadline) {
  const LONG left = static_cast<LONG>(deadline - ::GetTickCount());
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace ferncrest::kvt
