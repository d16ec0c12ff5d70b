#include "system/shell_open.h"

#include <windows.h>
#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "kvt/address_rule.h"
#include "system/core/direct_start.h"
#include "util/core/utf8.h"

namespace ferncrest {

namespace {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** out() { return &p_; }
  void** outVoid() { return reinterpret_cast<void**>(&p_); }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : b_(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }

 private:
  BSTR b_;
};

// The desktop's shell dispatch object: the explorer process that runs the
// desktop, with the rights of the logged-on user.
bool DesktopShellDispatch(ComPtr<IShellDispatch2>& shell) {
  ComPtr<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                              windows.outVoid())))
    return false;
  VARIANT empty;
  VariantInit(&empty);
  long desktopWindow = 0;
  ComPtr<IDispatch> desktop;
  if (windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH, desktop.out()) != S_OK ||
      !desktop.get())
    return false;
  ComPtr<IServiceProvider> provider;
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, provider.outVoid()))) return false;
  ComPtr<IShellBrowser> browser;
  if (FAILED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.outVoid()))) return false;
  ComPtr<IShellView> view;
  if (FAILED(browser->QueryActiveShellView(view.out())) || !view.get()) return false;
  ComPtr<IDispatch> background;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.outVoid()))) return false;
  ComPtr<IShellFolderViewDual> folderView;
  if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.outVoid()))) return false;
  ComPtr<IDispatch> application;
  if (FAILED(folderView->get_Application(application.out())) || !application.get()) return false;
  return SUCCEEDED(application->QueryInterface(IID_IShellDispatch2, shell.outVoid())) && shell.get();
}

bool OpenThroughDesktop(const std::wstring& target, const std::wstring& arguments) {
  ComPtr<IShellDispatch2> shell;
  if (!DesktopShellDispatch(shell)) return false;
  Bstr file(target);
  Bstr argumentText(arguments);
  VARIANT parameters, directory, operation, show;
  VariantInit(&parameters);
  if (!arguments.empty()) {
    parameters.vt = VT_BSTR;
    parameters.bstrVal = argumentText.get();
  }
  VariantInit(&directory);
  VariantInit(&operation);
  VariantInit(&show);
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  return SUCCEEDED(shell->ShellExecute(file.get(), parameters, directory, operation, show));
}

TokenSplit OwnTokenSplit() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return TokenSplit::kUnknown;
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  const bool known = GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size) != FALSE &&
                     size == sizeof(type);
  CloseHandle(token);
  if (!known) return TokenSplit::kUnknown;  // Windows XP has no such class
  switch (type) {
    case TokenElevationTypeFull: return TokenSplit::kFull;
    case TokenElevationTypeLimited: return TokenSplit::kLimited;
    default: return TokenSplit::kNone;
  }
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool OpenAddressAsUser(const std::wstring& address) {
  if (!kvt::IsOpenableAddress(WideToUtf8(address).c_str())) return false;
  return OpenAsUser(address, std::wstring());
}

bool OpenAsUser(const std::wstring& file, const std::wstring& parameters) {
  if (file.empty()) return false;
  if (OpenThroughDesktop(file, parameters)) return true;
  // Without the desktop's shell, start it directly only where that cannot
  // hand it the installer's administrator rights.
  if (!DirectStartKeepsUserRights(OwnTokenSplit(), UnderWine())) return false;
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                                         nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace ferncrest
