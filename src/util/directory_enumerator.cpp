#include "util/directory_enumerator.h"

#include "util/core/path_syntax.h"

namespace ferncrest {

DirectoryEnumerator::~DirectoryEnumerator() { Close(); }

bool DirectoryEnumerator::First(const std::wstring& folder, const std::wstring& pattern) {
  Close();
  folder_ = EnsureTrailingSeparator(std::wstring(folder.c_str()));
  if (folder_.empty()) return false;
  const std::wstring query = folder_ + pattern.c_str();
  find_ = FindFirstFileW(query.c_str(), &data_);
  if (find_ == INVALID_HANDLE_VALUE) return false;
  return SkipDotEntries();
}

bool DirectoryEnumerator::Next() {
  if (find_ == INVALID_HANDLE_VALUE) return false;
  if (!FindNextFileW(find_, &data_)) {
    Close();
    return false;
  }
  return SkipDotEntries();
}

void DirectoryEnumerator::Close() {
  if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  find_ = INVALID_HANDLE_VALUE;
}

bool DirectoryEnumerator::IsFolder() const { return (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool DirectoryEnumerator::IsLink() const { return (data_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::wstring DirectoryEnumerator::Name() const { return data_.cFileName; }

std::wstring DirectoryEnumerator::FullPath() const { return folder_ + data_.cFileName; }

bool DirectoryEnumerator::SkipDotEntries() {
  for (;;) {
    const std::wstring name = data_.cFileName;
    if (name != L"." && name != L"..") return true;
    if (!FindNextFileW(find_, &data_)) {
      Close();
      return false;
    }
  }
}

}  // namespace ferncrest
