// The elevated installer starts the setup program only from its own copy in
// the run folder (which only administrators may change), checked there and
// held open with writing denied until the program has started. The package
// in the cache, which the user can write, is never started itself.
#pragma once
#include <windows.h>

#include <string>

#include "util/authenticode.h"

namespace ferncrest {

struct SetupCopy {
  std::wstring path;      // the copy, when one was made
  VerifiedFile verified;  // holds the copy open, writes denied
  // 0 when the copy passed; otherwise the Win32 error of the copy or the
  // trust result of the check, for the failure report.
  DWORD error = ERROR_GEN_FAILURE;

  bool ok() const { return error == 0 && verified.ok(); }
};

// Copies PACKAGE into RUN_FOLDER under a name of its own (a file created new,
// never one that already exists) and checks the copy's signature against
// POLICY. Safe on any thread: no window, no COM, no shared state.
SetupCopy MakeVerifiedSetupCopy(const std::wstring& package, const std::wstring& runFolder,
                                const PublisherPolicy& policy);

// The code reported for a check that failed: the WinVerifyTrust result, or a
// trust code for a signer that is not the maker.
DWORD SignatureFailureCode(const VerifiedFile& verified);

}  // namespace ferncrest
