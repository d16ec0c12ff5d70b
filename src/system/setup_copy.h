// The elevated installer starts the setup program only from its own copy in
// the run folder (which only administrators may change), checked there and
// held open with writing denied until the program has started. The package
// in the cache, which the user can write, is never started itself.
#pragma once
#include <windows.h>

#include <string>

#include "util/authenticode.h"
#include "util/run_folder_copy.h"

namespace ferncrest {

using SetupCopy = VerifiedCopy;

// Copies PACKAGE into RUN_FOLDER as "FerncrestSetup.exe" (a file created new,
// never one that already exists: then "FerncrestSetup_1.exe", ...) and checks
// the copy's signature against POLICY. Safe on any thread: no window, no COM,
// no shared state.
SetupCopy MakeVerifiedSetupCopy(const std::wstring& package, const std::wstring& runFolder,
                                const PublisherPolicy& policy);

}  // namespace ferncrest
