#include "support/pretended_reparse_points.h"

#include <cwctype>

namespace ferncrest::testing {
namespace {

std::vector<std::wstring> g_paths;
LONG g_hits = 0;
CRITICAL_SECTION* Lock() {
  static CRITICAL_SECTION* lock = [] {
    auto* section = new CRITICAL_SECTION;
    InitializeCriticalSection(section);
    return section;
  }();
  return lock;
}

std::wstring Normal(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  for (wchar_t& c : path) c = static_cast<wchar_t>(towlower(c));
  return path;
}

}  // namespace

PretendedReparsePoints::PretendedReparsePoints(std::vector<std::wstring> paths) {
  EnterCriticalSection(Lock());
  g_paths.clear();
  for (const std::wstring& path : paths) g_paths.push_back(Normal(path));
  g_hits = 0;
  LeaveCriticalSection(Lock());
}

PretendedReparsePoints::~PretendedReparsePoints() {
  EnterCriticalSection(Lock());
  g_paths.clear();
  LeaveCriticalSection(Lock());
}

DWORD WINAPI PretendedReparsePoints::Attributes(LPCWSTR path) {
  DWORD attributes = GetFileAttributesW(path);
  const std::wstring normal = Normal(path ? path : L"");
  EnterCriticalSection(Lock());
  for (const std::wstring& pretended : g_paths) {
    if (pretended == normal) {
      ++g_hits;
      attributes = (attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes) | FILE_ATTRIBUTE_REPARSE_POINT;
    }
  }
  LeaveCriticalSection(Lock());
  return attributes;
}

int PretendedReparsePoints::Hits() {
  EnterCriticalSection(Lock());
  const int hits = g_hits;
  LeaveCriticalSection(Lock());
  return hits;
}

}  // namespace ferncrest::testing
