#include "system/core/setup_command_line.h"

namespace ferncrest {
namespace {

bool Quotable(const std::wstring& path) {
  if (path.empty()) return false;
  for (wchar_t c : path) {
    if (c == L'"' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Quotes a path for the argv rule: 2n backslashes before a quote are n
// literal ones, so each trailing backslash is written twice.
std::wstring Quoted(const std::wstring& path) {
  std::wstring::size_type end = path.size();
  while (end > 0 && path[end - 1] == L'\\') --end;
  return L"\"" + path + std::wstring(path.size() - end, L'\\') + L"\"";
}

}  // namespace

std::wstring SetupCommandLine(const std::wstring& setupFile, const std::wstring& installPath, bool joinPlan) {
  if (!Quotable(setupFile) || !Quotable(installPath)) return std::wstring();
  std::wstring line = Quoted(setupFile) + L" /SILENT /VERYSILENT /SP- /noicons ";
  if (!joinPlan) line += L"-noexperience ";
  line += L"-nowelcome /DIR=" + Quoted(installPath);
  return line;
}

int SetupProgressPercent(uint32_t startMs, uint32_t nowMs) {
  const uint32_t elapsedSeconds = (nowMs - startMs) / 1000u;
  return elapsedSeconds < 19u ? 80 + static_cast<int>(elapsedSeconds) : 99;
}

std::string UnsignedDecimal(uint32_t code) { return std::to_string(static_cast<unsigned long long>(code)); }

}  // namespace ferncrest
