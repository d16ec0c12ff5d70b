// Walks the entries of one folder that match a pattern, skipping "." and "..".
#pragma once
#include <windows.h>

#include <string>

namespace ferncrest {

class DirectoryEnumerator {
 public:
  DirectoryEnumerator() = default;
  ~DirectoryEnumerator();
  DirectoryEnumerator(const DirectoryEnumerator&) = delete;
  DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

  // Starts a search for folder + pattern (a separator is added to the folder
  // when missing). False when the search fails or finds no entry.
  bool First(const std::wstring& folder, const std::wstring& pattern);
  // Moves to the following entry; false at the end (the search is then closed).
  bool Next();
  void Close();

  // The current entry; only meaningful after First or Next returned true.
  bool IsFolder() const;
  // A junction or symbolic link: deleting through it would reach its target.
  bool IsLink() const;
  std::wstring Name() const;
  std::wstring FullPath() const;

 private:
  bool SkipDotEntries();

  std::wstring folder_;
  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data_ = {};
};

}  // namespace ferncrest
