#include "machine_id.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "crypto.h"
#include "data_folder.h"
#include "json_text.h"
#include "win_util.h"

namespace ferncrest::kvt {
namespace {

bool IsGuidText(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-' ||
                    c == '{' || c == '}';
    if (!ok) return false;
  }
  return true;
}

// HKLM\SOFTWARE\Microsoft\Cryptography\MachineGuid, from the 64-bit view: a
// 32-bit process on 64-bit Windows does not see it otherwise.
std::string RegistryMachineGuid() {
  HKEY key = nullptr;
  const wchar_t* path = L"SOFTWARE\\Microsoft\\Cryptography";
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS &&
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::string();
  wchar_t value[80] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  const LONG status =
      ::RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::string();
  std::wstring text(value, size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  const std::string narrow = WideToUtf8(text);
  return IsGuidText(narrow) ? narrow : std::string();
}

std::string NewGuidText() {
  std::string bytes = RandomBytes(16);
  if (bytes.size() != 16) return std::string();
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = HexLower(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string ReadSmallFile(const std::wstring& path) {
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::string();
  char buffer[128];
  DWORD got = 0;
  if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::string();
  std::string text(buffer, got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

bool WriteAll(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

// Where the registry has no machine GUID: one made once and kept in the data
// folder. The first process to create the file wins; the others read it.
std::string StoredMachineGuid() {
  GuardedFolder folder;
  if (!HoldDataFolder(folder)) return std::string();
  const wchar_t* const name = L"machine-guid.txt";
  const std::wstring path = std::wstring(folder.path()) + name;
  std::string text = ReadSmallFile(path);
  if (IsGuidText(text)) return text;
  const std::string fresh = NewGuidText();
  if (fresh.empty()) return std::string();
  {
    UniqueHandle file(folder.OpenFile(name, GENERIC_WRITE, 0, CREATE_NEW));
    if (file.valid() && WriteAll(file.get(), fresh)) return fresh;
  }
  text = ReadSmallFile(path);
  if (IsGuidText(text)) return text;
  // An unreadable or damaged file is replaced, through a new temporary file.
  std::wstring temp;
  bool written = false;
  {
    UniqueHandle file(folder.CreateTemp(name, &temp));
    if (!file.valid()) return std::string();
    written = WriteAll(file.get(), fresh);
  }
  if (written && folder.Replace(temp, name)) return fresh;
  ::DeleteFileW(temp.c_str());
  return std::string();
}

}  // namespace

const char* MachineId() {
  static char id[33] = {};
  static volatile LONG state = 0;  // 0 not computed, 1 computing, 2 done
  if (::InterlockedCompareExchange(&state, 1, 0) == 0) {
    std::string guid = RegistryMachineGuid();
    if (guid.empty()) guid = StoredMachineGuid();
    const std::string digest = guid.empty() ? std::string() : Md5(guid);
    if (digest.size() == 16) {
      const std::string hex = HexLower(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
      memcpy(id, hex.data(), 32);
    }
    ::InterlockedExchange(&state, 2);
  } else {
    for (int i = 0; i < 2000 && state != 2; ++i) ::Sleep(5);
  }
  return state == 2 ? id : "";
}

}  // namespace ferncrest::kvt
