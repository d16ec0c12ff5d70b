#include "exception_policy.h"

namespace ferncrest::kvt {
namespace {

typedef BOOL(WINAPI* GetPolicyFn)(LPDWORD flags);
typedef BOOL(WINAPI* SetPolicyFn)(DWORD flags);

}  // namespace

FARPROC FindKernelExport(const char* name) {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr ? ::GetProcAddress(kernel, name) : nullptr;
}

bool LetCallbackExceptionsThrough(KernelExportLookup lookup) {
  if (lookup == nullptr) return false;
  const auto get_policy =
      reinterpret_cast<GetPolicyFn>(reinterpret_cast<void*>(lookup("GetProcessUserModeExceptionPolicy")));
  const auto set_policy =
      reinterpret_cast<SetPolicyFn>(reinterpret_cast<void*>(lookup("SetProcessUserModeExceptionPolicy")));
  if (get_policy == nullptr || set_policy == nullptr) return false;
  DWORD flags = 0;
  if (!get_policy(&flags)) return false;
  return set_policy(flags & ~kProcessCallbackFilterEnabled) != FALSE;
}

}  // namespace ferncrest::kvt
