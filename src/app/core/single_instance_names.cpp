#include "app/core/single_instance_names.h"

#include <cwchar>

namespace ferncrest {

bool IsMainWindowClass(const wchar_t* className) {
  return className && std::wcscmp(className, kMainWindowClass) == 0;
}

}  // namespace ferncrest
