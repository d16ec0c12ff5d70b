#include "ui/element_style.h"

#include "util/windows_version.h"

namespace ferncrest {

const std::wstring& DefaultFontFamily() {
  static const std::wstring family =
      GetWindowsVersionClass() == kWindowsXp ? std::wstring(L"SimHei") : std::wstring(L"Microsoft Yahei");
  return family;
}

}  // namespace ferncrest
