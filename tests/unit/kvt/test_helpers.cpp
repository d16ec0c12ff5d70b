#include "test_helpers.h"

#include <wincrypt.h>

#include <vector>

namespace ferncrest::testing {
namespace {

std::string Md5Raw(const std::string& data) {
  HCRYPTPROV prov = 0;
  if (!CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return std::string();
  std::string digest;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
    BYTE value[16];
    DWORD size = sizeof value;
    if (CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0))
      digest.assign(reinterpret_cast<char*>(value), size);
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(prov, 0);
  return digest;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

std::string Md5Hex(const std::string& data) { return Hex(Md5Raw(data)); }

std::string HmacMd5Hex(const std::string& key, const std::string& data) {
  std::string block = key.size() > 64 ? Md5Raw(key) : key;
  block.resize(64, '\0');
  std::string inner(64, '\0'), outer(64, '\0');
  for (int i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(block[i] ^ 0x36);
    outer[i] = static_cast<char>(block[i] ^ 0x5C);
  }
  return Hex(Md5Raw(outer + Md5Raw(inner + data)));
}

std::string Base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::string();
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad) return std::string();
        v[k] = value(c);
        if (v[k] < 0) return std::string();
      }
    }
    const unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 255);
    if (pad < 1) out += static_cast<char>(n & 255);
  }
  return out;
}

ChildResult RunChild(const std::wstring& command_line, DWORD timeout_ms) {
  return RunChildren({command_line}, timeout_ms)[0];
}

std::vector<ChildResult> RunChildren(const std::vector<std::wstring>& command_lines, DWORD timeout_ms) {
  std::vector<ChildResult> results(command_lines.size());
  std::vector<PROCESS_INFORMATION> processes(command_lines.size());
  for (size_t i = 0; i < command_lines.size(); ++i) {
    std::vector<wchar_t> line(command_lines[i].begin(), command_lines[i].end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    results[i].started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &processes[i]) != FALSE;
    if (results[i].started) results[i].process_id = processes[i].dwProcessId;
  }
  const DWORD start = GetTickCount();
  for (size_t i = 0; i < command_lines.size(); ++i) {
    if (!results[i].started) continue;
    const DWORD spent = GetTickCount() - start;
    HANDLE process = processes[i].hProcess;
    if (WaitForSingleObject(process, spent < timeout_ms ? timeout_ms - spent : 0) == WAIT_OBJECT_0) {
      results[i].finished = true;
      GetExitCodeProcess(process, &results[i].exit_code);
    } else {
      TerminateProcess(process, 99);
      WaitForSingleObject(process, 5000);
    }
    CloseHandle(processes[i].hThread);
    CloseHandle(process);
  }
  return results;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace ferncrest::testing
