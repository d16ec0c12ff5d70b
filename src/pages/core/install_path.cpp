/*
 * Builds the text of the installation folder and the byte count for the space test, without
 * touching the disk.
 */
#include "pages/core/install_path.h"

#include "service/gateway_answer.h"
#include "util/core/path_syntax.h"

namespace ferncrest {

const wchar_t kProductFolder[] = L"Velmor\\Ferncrest";

std::wstring InstallPathUnderRoot(const std::wstring& root) {
  return EnsureTrailingSeparator(EnsureTrailingSeparator(root) + L"Velmor") + L"Ferncrest";
}

std::wstring CustomInstallPath(const std::wstring& path, bool appendProductFolder) {
  // The search is case-sensitive and matches anywhere, so "D:\Velmor\Ferncrest\x" comes back
  // unchanged.
  if (!appendProductFolder || path.find(kProductFolder) != std::wstring::npos) return path;
  return EnsureTrailingSeparator(path) + kProductFolder;
}

uint64_t RequiredInstallBytes(int64_t announced) {
  return static_cast<uint64_t>(announced > 0 ? announced : kDefaultInstallationSize);
}

}  // namespace ferncrest
