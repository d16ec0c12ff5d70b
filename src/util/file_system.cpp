#include "util/file_system.h"

#include <windows.h>

#include "util/core/text_ops.h"
#include "util/directory_enumerator.h"

namespace ferncrest {
namespace {

bool ReadAttributes(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (path.empty()) return false;
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

bool IsStopError(DWORD error) { return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME; }

}  // namespace

bool FileExists(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ReadAttributes(path, data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
  // An empty path would otherwise test the current drive's root.
  if (path.empty()) return false;
  std::wstring probe(path.c_str());
  if (probe.empty()) return false;
  if (probe.back() != L'/' && probe.back() != L'\\') probe += L'/';
  probe += L'.';
  // Opening "<path>/." fails fast with a path error when a piece is missing
  // or is a file; other failures (a folder refuses plain opening) say nothing.
  const HANDLE handle = CreateFileW(probe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (IsStopError(GetLastError())) return false;
  } else {
    CloseHandle(handle);
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ReadAttributes(probe, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!ReadAttributes(path, data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool CreateDirectories(const std::wstring& path) {
  const std::vector<std::wstring> pieces = SplitAny(path, L"\\/");
  // Leading separators (a rooted or network path) stay, so the pieces are not
  // built up relative to the current folder.
  std::wstring built = path.substr(0, path.find_first_not_of(L"\\/"));
  for (size_t i = 0; i < pieces.size(); ++i) {
    built += pieces[i] + L'/';
    if (i == 0) continue;  // the drive
    if (!CreateDirectoryW(built.c_str(), nullptr) && IsStopError(GetLastError())) break;
  }
  return DirectoryExists(path);
}

bool IsSameFile(void* file, const std::wstring& path) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE || path.empty()) return false;
  // Attributes only, sharing everything: this open disturbs no other holder.
  const HANDLE other = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION held = {}, named = {};
  // The file index names a file on its volume; creation time and size must
  // agree as well. Wine reports no volume serial for a handle whose file was
  // renamed since it was opened, so the serials are compared where both are
  // known.
  const bool same = GetFileInformationByHandle(file, &held) && GetFileInformationByHandle(other, &named) &&
                    (held.dwVolumeSerialNumber == named.dwVolumeSerialNumber || held.dwVolumeSerialNumber == 0 ||
                     named.dwVolumeSerialNumber == 0) &&
                    held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow &&
                    (held.nFileIndexHigh != 0 || held.nFileIndexLow != 0) &&
                    held.ftCreationTime.dwLowDateTime == named.ftCreationTime.dwLowDateTime &&
                    held.ftCreationTime.dwHighDateTime == named.ftCreationTime.dwHighDateTime &&
                    held.nFileSizeHigh == named.nFileSizeHigh && held.nFileSizeLow == named.nFileSizeLow;
  CloseHandle(other);
  return same;
}

bool RemoveFile(const std::wstring& path) { return !path.empty() && DeleteFileW(path.c_str()) != 0; }

bool DeleteTree(const std::wstring& path) {
  if (path.empty()) return false;
  // A junction or folder link is removed itself; its target's contents are
  // not ours to delete.
  WIN32_FILE_ATTRIBUTE_DATA data;
  const DWORD linkFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (ReadAttributes(path, data) && (data.dwFileAttributes & linkFolder) == linkFolder)
    return RemoveDirectoryW(path.c_str()) != 0;
  DirectoryEnumerator entries;
  if (entries.First(path, L"*")) {
    do {
      if (entries.IsFolder() && entries.IsLink())
        RemoveDirectoryW(entries.FullPath().c_str());
      else if (entries.IsFolder())
        DeleteTree(entries.FullPath());
      else
        RemoveFile(entries.FullPath());
    } while (entries.Next());
    entries.Close();
    return RemoveDirectoryW(path.c_str()) != 0;
  }
  if (DirectoryExists(path)) return RemoveDirectoryW(path.c_str()) != 0;
  if (FileExists(path)) RemoveFile(path);
  return true;
}

uint64_t FreeSpace(const std::wstring& path) {
  const std::vector<std::wstring> pieces = SplitAny(path, L"\\");
  if (pieces.empty()) return 0;
  const std::wstring root = pieces.front() + L'\\';
  const UINT type = GetDriveTypeW(root.c_str());
  if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) return 0;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) return 0;
  return available.QuadPart;
}

}  // namespace ferncrest
