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

IVelmorStream* CreatePackageDownload(const std::wstring& target, AttributeReader attributes, std::wstring* temp,
                                     HANDLE* handle) {
  GuardedFolder folder;
  std::wstring name;
  if (!HoldFolderOf(target, true, attributes, folder, &name) || !folder.MayWrite(name.c_str())) return nullptr;
  // The download stays open, writing denied to everybody else, from its
  // first byte until its checks are done and its record is made.
  const HANDLE file = folder.CreateTemp(name.c_str(), temp, FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  try {
    IVelmorStream* stream = new CFileStream(file);
    if (handle) *handle = file;
    return stream;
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
