#include "system/setup_copy.h"

#include <wintrust.h>

#include <vector>

#include "util/core/path_syntax.h"
#include "util/core/text_ops.h"
#include "util/scoped_handle.h"

namespace ferncrest {
namespace {

constexpr int kNameAttempts = 100;
constexpr DWORD kBlock = 64 * 1024;

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

// Creates a new file in FOLDER; CREATE_NEW never opens one that is there.
HANDLE CreateOwnFile(const std::wstring& folder, std::wstring& path, DWORD& error) {
  for (int n = 0; n < kNameAttempts; ++n) {
    path = folder + L"FerncrestSetup" + (n == 0 ? std::wstring() : L"_" + FormatInt64Wide(n)) + L".exe";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = LastErrorOr(ERROR_CANNOT_MAKE);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  path.clear();
  error = ERROR_FILE_EXISTS;
  return INVALID_HANDLE_VALUE;
}

// 0 on success, else the Win32 error.
DWORD CopyInto(HANDLE source, HANDLE target) {
  std::vector<char> buffer(kBlock);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(source, buffer.data(), kBlock, &read, nullptr)) return LastErrorOr(ERROR_READ_FAULT);
    if (read == 0) return 0;
    DWORD written = 0;
    if (!WriteFile(target, buffer.data(), read, &written, nullptr)) return LastErrorOr(ERROR_WRITE_FAULT);
    if (written != read) return ERROR_WRITE_FAULT;
  }
}

}  // namespace

DWORD SignatureFailureCode(const VerifiedFile& verified) {
  if (verified.trust_result() != 0) return static_cast<DWORD>(verified.trust_result());
  // Verified, but not signed by the maker (or the signer is unreadable).
  return static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED);
}

SetupCopy MakeVerifiedSetupCopy(const std::wstring& package, const std::wstring& runFolder,
                                const PublisherPolicy& policy) {
  SetupCopy copy;
  if (runFolder.empty()) {
    copy.error = ERROR_PATH_NOT_FOUND;
    return copy;
  }
  // Writers are locked out of the source while it is copied.
  ScopedHandle source(CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!source.valid()) {
    copy.error = LastErrorOr(ERROR_FILE_NOT_FOUND);
    return copy;
  }
  DWORD error = 0;
  std::wstring path;
  {
    ScopedHandle target(CreateOwnFile(EnsureTrailingSeparator(runFolder), path, error));
    if (!target.valid()) {
      copy.error = error;
      return copy;
    }
    error = CopyInto(source.get(), target.get());
  }
  if (error != 0) {
    DeleteFileW(path.c_str());
    copy.error = error;
    return copy;
  }
  copy.path = path;
  copy.verified = VerifyPublisherSignature(path, policy);
  if (copy.verified.status() == SignatureStatus::kCannotOpen) {
    copy.error = LastErrorOr(ERROR_OPEN_FAILED);
  } else if (!copy.verified.ok()) {
    copy.error = SignatureFailureCode(copy.verified);
  } else {
    copy.error = 0;
  }
  return copy;
}

}  // namespace ferncrest
