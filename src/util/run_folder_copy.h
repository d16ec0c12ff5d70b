// Copies of code that the elevated installer loads or starts. Such code runs
// only from a file the installer made itself in the run folder (only
// administrators may change what is there, folders.h), checked there and held
// open with writing denied until it has been loaded or started. So the check
// and the load (or CreateProcess) name the same file, which nobody but an
// administrator can change in between; where the code came from (a resource,
// the cache, the platform library's folder) no longer matters.
#pragma once
#include <windows.h>

#include <string>

#include "util/authenticode.h"

namespace ferncrest {

// Creates FOLDER + NAME new for writing, no sharing; when a file or folder of
// that name is there (it is never opened), NAME with "_1", "_2", ... before
// its extension. PATH receives the file's path; ERROR the Win32 error when
// none could be made (INVALID_HANDLE_VALUE).
HANDLE CreateNewFileIn(const std::wstring& folder, const std::wstring& name, std::wstring* path, DWORD* error);

// A copy whose signature was checked.
struct VerifiedCopy {
  std::wstring path;      // the copy, when one was made
  VerifiedFile verified;  // holds the copy open, writes denied
  // 0 when the copy passed; otherwise the Win32 error of the copy or the
  // trust result of the check (SignatureFailureCode).
  DWORD error = ERROR_GEN_FAILURE;

  bool ok() const { return error == 0 && verified.ok(); }
};

// Copies SOURCE (read with writers locked out) into FOLDER under NAME
// (CreateNewFileIn) and checks the copy's Authenticode signature and
// publisher against POLICY. Safe on any thread.
VerifiedCopy MakeVerifiedCopy(const std::wstring& source, const std::wstring& folder, const std::wstring& name,
                              const PublisherPolicy& policy);

// The code reported for a check that failed: the WinVerifyTrust result, or a
// trust code for a signer that is not the maker.
DWORD SignatureFailureCode(const VerifiedFile& verified);

// A copy of known bytes, held open for reading with writing, renaming and
// deleting denied. Closed with the object.
class HeldCopy {
 public:
  HeldCopy() = default;
  ~HeldCopy() { Close(); }
  HeldCopy(HeldCopy&& other) noexcept;
  HeldCopy& operator=(HeldCopy&& other) noexcept;
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;

  bool ok() const { return error_ == 0; }
  // 0 when the copy holds exactly the bytes; else the Win32 error.
  DWORD error() const { return error_; }
  const std::wstring& path() const { return path_; }
  void Close();

 private:
  friend HeldCopy MakeHeldCopy(const std::string& bytes, const std::wstring& folder, const std::wstring& name);

  std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  DWORD error_ = ERROR_GEN_FAILURE;
};

// Writes BYTES into FOLDER under NAME (CreateNewFileIn), opens the copy held
// and reads it back through that handle: it passes only when it holds exactly
// BYTES. A copy that fails is deleted.
HeldCopy MakeHeldCopy(const std::string& bytes, const std::wstring& folder, const std::wstring& name);

}  // namespace ferncrest
