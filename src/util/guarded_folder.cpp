#include "util/guarded_folder.h"

#include <wchar.h>

namespace ferncrest {
namespace {

constexpr int kTempAttempts = 100;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A file name without a folder part that names no folder itself.
bool IsPlainName(const wchar_t* name) {
  if (!name || !*name || wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) return false;
  for (const wchar_t* p = name; *p; ++p)
    if (IsSeparator(*p) || *p == L':') return false;
  return true;
}

DWORD HandleAttributes(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// Read access on a folder, so that the sharing we deny counts against others
// (an open for attributes alone is not checked against sharing).
HANDLE OpenFolder(const wchar_t* path, bool asItself) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (asItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool Append(wchar_t* buffer, size_t& length, const wchar_t* text, size_t count) {
  if (length + count + 1 >= GuardedFolder::kMaxPath) return false;
  wmemcpy(buffer + length, text, count);
  length += count;
  buffer[length] = L'\0';
  return true;
}

bool WritesData(DWORD access) {
  return (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

}  // namespace

bool GuardedFolder::Open(const wchar_t* root, const wchar_t* folder, bool create, AttributeReader read) {
  Close();
  read_ = read ? read : ::GetFileAttributesW;
  if (!root || !folder) return false;
  size_t rootLength = wcslen(root);
  while (rootLength > 0 && IsSeparator(root[rootLength - 1])) --rootLength;
  if (rootLength == 0 || _wcsnicmp(root, folder, rootLength) != 0) return false;
  const wchar_t* rest = folder + rootLength;
  if (*rest && !IsSeparator(*rest)) return false;  // "C:\ab" does not lie in "C:\a"

  // The root keeps its backslash ("C:\\", not "C:", which names the drive's
  // current folder); each folder below is added with one.
  size_t length = 0;
  if (!Append(path_, length, root, rootLength) || !Append(path_, length, L"\\", 1) || !Hold(false, false, read_)) {
    Close();
    return false;
  }
  while (*rest) {
    while (IsSeparator(*rest)) ++rest;
    if (!*rest) break;
    const wchar_t* end = rest;
    while (*end && !IsSeparator(*end)) ++end;
    const size_t count = static_cast<size_t>(end - rest);
    const bool dots = (count == 1 && rest[0] == L'.') || (count == 2 && rest[0] == L'.' && rest[1] == L'.');
    if (dots || !Append(path_, length, rest, count) || !Hold(true, create, read_) ||
        !Append(path_, length, L"\\", 1)) {
      Close();
      return false;
    }
    rest = end;
  }
  return true;
}

// Holds the folder path_ names now; CHECKED: it must be no reparse point.
bool GuardedFolder::Hold(bool checked, bool create, AttributeReader read) {
  if (depth_ > kMaxDepth) return false;
  if (checked) {
    DWORD attributes = read(path_);
    if (attributes == INVALID_FILE_ATTRIBUTES && create) {
      CreateDirectoryW(path_, nullptr);
      attributes = read(path_);
    }
    if (!IsPlainFolder(attributes)) return false;
  }
  const HANDLE folder = OpenFolder(path_, checked);
  if (folder == INVALID_HANDLE_VALUE) return false;
  held_[depth_++] = folder;
  const DWORD attributes = HandleAttributes(folder);
  return checked ? IsPlainFolder(attributes)
                 : attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void GuardedFolder::Close() {
  while (depth_ > 0) CloseHandle(held_[--depth_]);
  path_[0] = L'\0';
}

bool GuardedFolder::FullName(const wchar_t* name, wchar_t* out) const {
  if (!held() || !IsPlainName(name)) return false;
  size_t length = 0;
  return Append(out, length, path_, wcslen(path_)) && Append(out, length, name, wcslen(name));
}

bool GuardedFolder::MayWrite(const wchar_t* name) const {
  wchar_t full[kMaxPath];
  if (!FullName(name, full)) return false;
  const DWORD attributes = read_(full);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY));
}

HANDLE GuardedFolder::OpenFile(const wchar_t* name, DWORD access, DWORD share, DWORD disposition) const {
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS && disposition != CREATE_NEW)
    return INVALID_HANDLE_VALUE;
  wchar_t full[kMaxPath];
  if (!FullName(name, full)) return INVALID_HANDLE_VALUE;
  if (disposition != CREATE_NEW) {
    const DWORD attributes = read_(full);
    DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (WritesData(access)) refused |= FILE_ATTRIBUTE_READONLY;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused)) return INVALID_HANDLE_VALUE;
  }
  const HANDLE file = CreateFileW(full, access, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  const DWORD attributes = HandleAttributes(file);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

HANDLE GuardedFolder::CreateTemp(const wchar_t* name, std::wstring* temp, DWORD share) const {
  wchar_t full[kMaxPath];
  if (!FullName(name, full)) return INVALID_HANDLE_VALUE;
  for (int n = 0; n < kTempAttempts; ++n) {
    std::wstring candidate = full;
    // The digits through std::to_string: std::to_wstring would bring a wide printf.
    const std::string digits = std::to_string(n);
    if (n > 0) candidate += L"." + std::wstring(digits.begin(), digits.end());
    candidate += L".tmp";
    const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (temp) *temp = candidate;
      return file;
    }
    // Taken, by a file or a folder of that name: the next one.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) break;
  }
  return INVALID_HANDLE_VALUE;
}

bool GuardedFolder::Replace(const std::wstring& temp, const wchar_t* name) const {
  wchar_t full[kMaxPath];
  if (temp.empty() || !FullName(name, full) || !MayWrite(name)) return false;
  return MoveFileExW(temp.c_str(), full, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

}  // namespace ferncrest
