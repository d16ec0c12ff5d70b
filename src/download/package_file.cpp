#include "download/package_file.h"

#include "util/file_system.h"
#include "util/folders.h"
#include "util/path.h"

namespace ferncrest {
namespace {

bool HoldFolderOf(const std::wstring& target, bool create, AttributeReader attributes, GuardedFolder& folder,
                  std::wstring* name) {
  const std::wstring path = DirectoryPart(target);
  *name = FileNamePart(target);
  if (path.empty() || name->empty()) return false;
  const std::wstring root = GuardRootFor(path);
  if (root.empty()) return false;
  if (create) CreateDirectories(root);
  return folder.Open(root.c_str(), path.c_str(), create, attributes);
}

}  // namespace

IVelmorStream* CreatePackageDownload(const std::wstring& target, AttributeReader attributes, std::wstring* temp) {
  GuardedFolder folder;
  std::wstring name;
  if (!HoldFolderOf(target, true, attributes, folder, &name) || !folder.MayWrite(name.c_str())) return nullptr;
  const HANDLE file = folder.CreateTemp(name.c_str(), temp);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  try {
    return new CFileStream(file);
  } catch (...) {
    CloseHandle(file);
    return nullptr;
  }
}

bool ReplacePackageFile(const std::wstring& temp, const std::wstring& target, AttributeReader attributes) {
  GuardedFolder folder;
  std::wstring name;
  return HoldFolderOf(target, false, attributes, folder, &name) && folder.Replace(temp, name.c_str());
}

}  // namespace ferncrest
