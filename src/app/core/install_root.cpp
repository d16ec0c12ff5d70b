#include "app/core/install_root.h"

#include "util/core/text_ops.h"
#include "util/core/utf8.h"

namespace ferncrest {

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

bool ReuseInstalledFolder(const std::wstring& installedExePath, bool is64BitWindows) {
  if (installedExePath.size() <= 22 || !is64BitWindows) return true;
  const std::string path = WideToUtf8(installedExePath);
  if (path.size() < 3) return true;
  return ToUpperAscii(path.substr(3, 19)) != ToUpperAscii(std::string("Program Files (x86)"));
}

std::wstring WithoutFinalSeparator(const std::wstring& folder) {
  if (folder.empty() || folder.back() != L'\\') return folder;
  if (folder.size() == 3 && folder[1] == L':') return folder;
  return folder.substr(0, folder.size() - 1);
}

std::wstring ChooseInstallRoot(const InstallRootFacts& facts, uint64_t required) {
  const auto roomy = [&](const std::wstring& candidate) {
    return !candidate.empty() && facts.freeSpace && facts.freeSpace(candidate) > required;
  };
  if (facts.is64BitWindows) {
    const std::wstring& windows = facts.windowsDirectory;
    if (windows.size() > 3 && IsAsciiLetter(windows[0]) && windows[1] == L':') {
      const std::wstring candidate = windows.substr(0, 2) + L"\\Program Files";
      if (roomy(candidate)) return candidate;
    }
  } else if (roomy(facts.programFiles)) {
    return facts.programFiles;
  }
  const std::wstring largest = facts.largestFreeVolumeRoot ? facts.largestFreeVolumeRoot() : std::wstring();
  return roomy(largest) ? largest : std::wstring();
}

}  // namespace ferncrest
