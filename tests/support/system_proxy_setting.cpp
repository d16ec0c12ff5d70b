#include "support/system_proxy_setting.h"

namespace ferncrest::testing {
namespace {

constexpr wchar_t kConnectionsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kSettingsValue[] = L"DefaultConnectionSettings";

void AppendDword(std::vector<unsigned char>& blob, DWORD value) {
  for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void AppendText(std::vector<unsigned char>& blob, const std::string& text) {
  AppendDword(blob, static_cast<DWORD>(text.size()));
  blob.insert(blob.end(), text.begin(), text.end());
}

}  // namespace

SystemProxySetting::SystemProxySetting(const std::string& manual, const std::string& script) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kSettingsValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY) {
    earlier_.resize(size);
    hadValue_ = RegQueryValueExW(key, kSettingsValue, nullptr, &type, earlier_.data(), &size) == ERROR_SUCCESS;
    earlier_.resize(size);
  }

  // The Internet Explorer layout: version 0x46, a change counter, the flags
  // (1 direct, 2 manual proxy, 4 configuration script), the three texts, and
  // the automatic-detection tail.
  DWORD flags = 1;
  if (!manual.empty()) flags |= 2;
  if (!script.empty()) flags |= 4;
  std::vector<unsigned char> blob;
  AppendDword(blob, 0x46);
  AppendDword(blob, 0);
  AppendDword(blob, flags);
  AppendText(blob, manual);
  AppendText(blob, "");
  AppendText(blob, script);
  blob.insert(blob.end(), 32, 0);
  ok_ = RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) ==
        ERROR_SUCCESS;
  RegCloseKey(key);
}

SystemProxySetting::~SystemProxySetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  if (hadValue_) {
    RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, earlier_.data(), static_cast<DWORD>(earlier_.size()));
  } else {
    RegDeleteValueW(key, kSettingsValue);
  }
  RegCloseKey(key);
}

}  // namespace ferncrest::testing
