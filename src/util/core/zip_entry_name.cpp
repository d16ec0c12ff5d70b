#include "util/core/zip_entry_name.h"

namespace ferncrest {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsParentPiece(const std::wstring& piece) {
  int dots = 0;
  for (wchar_t c : piece) {
    if (c == L'.') {
      ++dots;
    } else if (c != L' ') {
      return false;
    }
  }
  return dots >= 2;
}

}  // namespace

bool StaysInsideFolder(const std::wstring& name) {
  if (name.empty() || IsSeparator(name[0])) return false;
  if (name.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (IsParentPiece(name.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace ferncrest
