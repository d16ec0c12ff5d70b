// Writing from the elevated installer (and from Kvt.dll inside it) into
// folders that the user's ordinary programs can change: the cache folder and
// the platform library's data folder. Such a program could turn a folder or a
// file there into a reparse point (junction, symbolic link, mount point) and
// so send an administrator's write anywhere. A GuardedFolder therefore
//  - checks every folder on the way below a given root: each must be a folder
//    and no reparse point, and each is held open with delete sharing denied,
//    so that none can be renamed or swapped for a link while it is held;
//  - opens an existing file only when it is a plain file (no folder, no
//    reparse point), as itself (FILE_FLAG_OPEN_REPARSE_POINT), and checks it
//    again through the handle;
//  - makes temporary files new (CREATE_NEW: a name that exists is never
//    opened) and moves one over its target only after checking the target.
// Open and OpenFile use no heap, so the crash report can use them. Win32
// only; linked into the installer and Kvt.dll.
#pragma once
#include <windows.h>

#include <string>

namespace ferncrest {

// The attributes of a path itself (a link's own, not its target's), or
// INVALID_FILE_ATTRIBUTES when there is nothing there. GetFileAttributesW is
// the system's; tests give their own.
using AttributeReader = DWORD(WINAPI*)(LPCWSTR path);

class GuardedFolder {
 public:
  static constexpr size_t kMaxPath = 1024;
  static constexpr int kMaxDepth = 8;

  GuardedFolder() = default;
  ~GuardedFolder() { Close(); }
  GuardedFolder(const GuardedFolder&) = delete;
  GuardedFolder& operator=(const GuardedFolder&) = delete;

  // Holds FOLDER, which lies in ROOT (both with or without a trailing
  // backslash), and every folder between them. ROOT is taken as it is and
  // held too; each folder below it must be a folder and no reparse point.
  // With CREATE, a missing folder is made once its parent is held. False, and
  // nothing held, when FOLDER does not lie in ROOT or any folder fails.
  bool Open(const wchar_t* root, const wchar_t* folder, bool create, AttributeReader read = ::GetFileAttributesW);
  void Close();

  bool held() const { return depth_ > 0; }
  // The folder with a trailing backslash; empty when none is held.
  const wchar_t* path() const { return path_; }

  // True when NAME (a file name, no folder part) is absent from the folder,
  // or is a plain file that may be written: no folder, no reparse point, not
  // read-only.
  bool MayWrite(const wchar_t* name) const;

  // Opens NAME with DISPOSITION OPEN_EXISTING, OPEN_ALWAYS or CREATE_NEW
  // (never one that truncates before the check). An existing file must pass
  // MayWrite (for any access; read-only ones are refused only for writing)
  // and is checked again through the new handle. INVALID_HANDLE_VALUE when
  // refused or when it cannot be opened.
  HANDLE OpenFile(const wchar_t* name, DWORD access, DWORD share, DWORD disposition) const;

  // A temporary file for NAME, created new for reading and writing with no
  // sharing (or SHARE, which should never include writing): NAME + ".tmp",
  // else NAME + ".1.tmp", ".2.tmp", ... (whatever holds such a name is left
  // alone). TEMP receives its full path.
  HANDLE CreateTemp(const wchar_t* name, std::wstring* temp, DWORD share = 0) const;

  // Moves the temporary file TEMP over NAME when MayWrite(NAME) holds: TEMP
  // closed, or held only through handles that share deleting. TEMP stays
  // where it is when this fails.
  bool Replace(const std::wstring& temp, const wchar_t* name) const;

 private:
  bool Hold(bool checked, bool create, AttributeReader read);
  bool FullName(const wchar_t* name, wchar_t* out) const;

  HANDLE held_[kMaxDepth + 1] = {};
  int depth_ = 0;
  wchar_t path_[kMaxPath] = {};
  AttributeReader read_ = ::GetFileAttributesW;
};

}  // namespace ferncrest
