// Wine can make neither junctions nor symbolic links, so the reparse-point
// checks are shown through their attribute reader (util/guarded_folder.h):
// while a PretendedReparsePoints lives, its reader reports the named paths
// with FILE_ATTRIBUTE_REPARSE_POINT added to what they are, and every other
// path as the file system has it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace ferncrest::testing {

class PretendedReparsePoints {
 public:
  // PATHS compare without regard to case or a trailing backslash.
  explicit PretendedReparsePoints(std::vector<std::wstring> paths);
  ~PretendedReparsePoints();
  PretendedReparsePoints(const PretendedReparsePoints&) = delete;
  PretendedReparsePoints& operator=(const PretendedReparsePoints&) = delete;

  // The reader to hand to the code under test.
  static DWORD WINAPI Attributes(LPCWSTR path);
  // How many times the reader was asked about one of the paths.
  static int Hits();
};

}  // namespace ferncrest::testing
