#include "download/core/package_file_name.h"

#include <cstdint>
#include <vector>

#include "util/core/path_syntax.h"
#include "util/core/text_ops.h"

namespace ferncrest {
namespace {

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring LowerAscii(const std::wstring& text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = LowerAscii(c);
  return out;
}

bool IsRefusedCharacter(wchar_t c) {
  const uint32_t code = static_cast<uint32_t>(c) & 0xFFFFu;
  if (code < 0x20 || code == 0x7F) return true;
  switch (c) {
    case L'<': case L'>': case L':': case L'"': case L'|': case L'?': case L'*':
      return true;
    default:
      return false;
  }
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, also followed by an extension.
bool IsDeviceName(const std::wstring& name) {
  const std::wstring lower = LowerAscii(name);
  const std::wstring stem = lower.substr(0, lower.find(L'.'));
  static const wchar_t* const kDevices[] = {L"con", L"prn", L"aux", L"nul"};
  for (const wchar_t* device : kDevices)
    if (stem == device) return true;
  if (stem.size() == 4 && (stem.compare(0, 3, L"com") == 0 || stem.compare(0, 3, L"lpt") == 0) &&
      stem[3] >= L'1' && stem[3] <= L'9')
    return true;
  return false;
}

}  // namespace

std::wstring SafePackageFileName(const std::wstring& name) {
  const size_t separator = name.find_last_of(L"\\/");
  const std::wstring last = separator == std::wstring::npos ? name : name.substr(separator + 1);
  if (last.empty() || last.size() > 255) return std::wstring();
  for (wchar_t c : last)
    if (IsRefusedCharacter(c)) return std::wstring();
  // Windows drops trailing dots and blanks, so "..", "x." or "config.ini " would
  // name something else than they seem to.
  if (last.back() == L'.' || last.back() == L' ') return std::wstring();
  if (IsDeviceName(last)) return std::wstring();
  if (LowerAscii(last) == L"config.ini") return std::wstring();
  return last;
}

std::wstring ServerPackageFileName(const std::wstring& name) {
  const std::wstring plain = SafePackageFileName(name);
  static const wchar_t kExtension[] = L".exe";
  const size_t extension = sizeof(kExtension) / sizeof(kExtension[0]) - 1;
  if (plain.size() <= extension || LowerAscii(plain.substr(plain.size() - extension)) != kExtension) {
    return std::wstring();
  }
  return plain;
}

}  // namespace ferncrest

namespace ferncrest {

std::wstring FallbackPackageName(const std::wstring& programPath, const std::wstring& version) {
  const size_t slash = programPath.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? programPath : programPath.substr(slash + 1);
  const std::wstring extension = ExtensionPart(name);
  if (!extension.empty()) {
    for (size_t at = name.find(extension); at != std::wstring::npos; at = name.find(extension, at)) {
      name.erase(at, extension.size());
    }
  }
  if (name.find(L"_install") == std::wstring::npos) name += L"_install";
  if (!version.empty()) name += L"_v" + version;
  name += L".exe";
  return SafePackageFileName(name) == name ? name : std::wstring();
}

std::string StoreChannelCode(const std::wstring& productVersion) {
  const std::vector<std::wstring> parts = SplitAny(productVersion, L".");
  if (parts.size() != 4) return std::string();
  switch (ParseInt64(parts[1])) {
    case 96: return "tengxun0";
    case 97: return "qihu3600";
    case 98: return "jinshan0";
    case 99: return "huawei00";
    default: return std::string();
  }
}

std::wstring ChannelPackageName(const std::wstring& productVersion) {
  const std::string code = StoreChannelCode(productVersion);
  return code.empty() ? std::wstring() : L"install_" + std::wstring(code.begin(), code.end()) + L".exe";
}

}  // namespace ferncrest
