// Zip entry names come from archives the program unpacks: the verdict must
// not depend on which separator a name uses, a name that is let through must
// never climb above the folder however Windows reads its pieces, and putting a
// parent step, a root or a drive around such a name must turn it away. The
// input is read as UTF-16 code units, as the names reach the check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/core/zip_entry_name.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring SwapSeparators(std::wstring name) {
  for (wchar_t& c : name) {
    if (c == L'\\') {
      c = L'/';
    } else if (c == L'/') {
      c = L'\\';
    }
  }
  return name;
}

// How deep below the folder NAME ends up at its lowest point, reading every
// piece that is only dots and blanks the way Windows may: one dot stays, two
// or more dots may go up (Windows drops trailing dots and blanks).
int LowestDepth(const std::wstring& name) {
  int depth = 0;
  int lowest = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    int dots = 0;
    bool onlyDotsAndBlanks = true;
    for (size_t i = start; i < end; ++i) {
      if (name[i] == L'.') {
        ++dots;
      } else if (name[i] != L' ') {
        onlyDotsAndBlanks = false;
      }
    }
    if (!onlyDotsAndBlanks) {
      ++depth;
    } else if (dots >= 2) {
      --depth;
    }
    if (depth < lowest) lowest = depth;
    start = end + 1;
  }
  return lowest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring name;
  for (size_t i = 0; i + 1 < size; i += 2) name.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));

  const bool inside = ferncrest::StaysInsideFolder(name);
  if (ferncrest::StaysInsideFolder(SwapSeparators(name)) != inside) __builtin_trap();
  if (!inside) return 0;

  if (IsSeparator(name[0]) || name.find(L':') != std::wstring::npos) __builtin_trap();
  if (LowestDepth(name) < 0) __builtin_trap();
  if (!ferncrest::StaysInsideFolder(L"sub\\" + name)) __builtin_trap();
  for (const std::wstring& outside : {L"..\\" + name, name + L"\\..", name + L"/.. ", L"\\" + name, L"C:" + name}) {
    if (ferncrest::StaysInsideFolder(outside)) __builtin_trap();
  }
  return 0;
}
