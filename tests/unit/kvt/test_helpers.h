// Hashes, Base64 and child processes for the Kvt.dll suite, written
// independently of the library so its output can be checked.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ferncrest::testing {

std::string Md5Hex(const std::string& data);
std::string HmacMd5Hex(const std::string& key, const std::string& data);
// Empty on malformed input.
std::string Base64Decode(const std::string& text);

struct ChildResult {
  bool started = false;
  bool finished = false;
  DWORD exit_code = 0;
  DWORD process_id = 0;
};
// Runs COMMAND_LINE (program path first), waiting at most TIMEOUT_MS.
ChildResult RunChild(const std::wstring& command_line, DWORD timeout_ms);
// Runs them all at once; each gets at most TIMEOUT_MS from the start.
std::vector<ChildResult> RunChildren(const std::vector<std::wstring>& command_lines, DWORD timeout_ms);

std::wstring Quoted(const std::wstring& text);
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

}  // namespace ferncrest::testing
