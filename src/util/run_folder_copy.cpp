#include "util/run_folder_copy.h"

#include <wintrust.h>

#include <utility>
#include <vector>

#include "util/core/path_syntax.h"
#include "util/core/text_ops.h"
#include "util/scoped_handle.h"

namespace ferncrest {
namespace {

constexpr int kNameAttempts = 100;
constexpr DWORD kBlock = 64 * 1024;
constexpr size_t kHeldCopyLimit = 64u << 20;

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

// "Name.ext" as "Name_N.ext".
std::wstring NumberedName(const std::wstring& name, int n) {
  if (n == 0) return name;
  const std::wstring extension = ExtensionPart(name);
  return name.substr(0, name.size() - extension.size()) + L"_" + FormatInt64Wide(n) + extension;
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

DWORD WriteAll(HANDLE target, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const DWORD want = left < kBlock ? static_cast<DWORD>(left) : kBlock;
    DWORD written = 0;
    if (!WriteFile(target, bytes.data() + done, want, &written, nullptr)) return LastErrorOr(ERROR_WRITE_FAULT);
    if (written == 0) return ERROR_WRITE_FAULT;
    done += written;
  }
  return 0;
}

// True when FILE, read from its start, holds exactly BYTES.
bool HoldsExactly(HANDLE file, const std::string& bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart != static_cast<LONGLONG>(bytes.size())) return false;
  std::vector<char> buffer(kBlock);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), kBlock, &got, nullptr) || got == 0 || got > bytes.size() - done) return false;
    if (bytes.compare(done, got, buffer.data(), got) != 0) return false;
    done += got;
  }
  return true;
}

}  // namespace

HANDLE CreateNewFileIn(const std::wstring& folder, const std::wstring& name, std::wstring* path, DWORD* error) {
  DWORD failure = ERROR_PATH_NOT_FOUND;
  if (!folder.empty() && !name.empty()) {
    const std::wstring base = EnsureTrailingSeparator(folder);
    failure = ERROR_FILE_EXISTS;
    for (int n = 0; n < kNameAttempts; ++n) {
      const std::wstring candidate = base + NumberedName(name, n);
      const HANDLE file =
          CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        if (path) *path = candidate;
        return file;
      }
      // A folder of that name may answer "access denied"; the attempts are
      // bounded either way.
      failure = LastErrorOr(ERROR_CANNOT_MAKE);
      if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS && failure != ERROR_ACCESS_DENIED) break;
    }
  }
  if (path) path->clear();
  if (error) *error = failure;
  return INVALID_HANDLE_VALUE;
}

DWORD SignatureFailureCode(const VerifiedFile& verified) {
  if (verified.trust_result() != 0) return static_cast<DWORD>(verified.trust_result());
  // Verified, but not signed by the maker (or the signer is unreadable).
  return static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED);
}

VerifiedCopy MakeVerifiedCopy(const std::wstring& source, const std::wstring& folder, const std::wstring& name,
                              const PublisherPolicy& policy) {
  VerifiedCopy copy;
  if (folder.empty()) {
    copy.error = ERROR_PATH_NOT_FOUND;
    return copy;
  }
  // Writers are locked out of the source while it is copied.
  ScopedHandle from(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!from.valid()) {
    copy.error = LastErrorOr(ERROR_FILE_NOT_FOUND);
    return copy;
  }
  DWORD error = 0;
  std::wstring path;
  {
    ScopedHandle target(CreateNewFileIn(folder, name, &path, &error));
    if (!target.valid()) {
      copy.error = error;
      return copy;
    }
    error = CopyInto(from.get(), target.get());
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

HeldCopy::HeldCopy(HeldCopy&& other) noexcept { *this = std::move(other); }

HeldCopy& HeldCopy::operator=(HeldCopy&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    file_ = other.file_;
    error_ = other.error_;
    other.file_ = INVALID_HANDLE_VALUE;
    other.error_ = ERROR_GEN_FAILURE;
  }
  return *this;
}

void HeldCopy::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

HeldCopy MakeHeldCopy(const std::string& bytes, const std::wstring& folder, const std::wstring& name) {
  HeldCopy copy;
  if (bytes.size() > kHeldCopyLimit) {
    copy.error_ = ERROR_FILE_TOO_LARGE;
    return copy;
  }
  DWORD error = 0;
  std::wstring path;
  {
    ScopedHandle target(CreateNewFileIn(folder, name, &path, &error));
    if (!target.valid()) {
      copy.error_ = error;
      return copy;
    }
    error = WriteAll(target.get(), bytes);
  }
  if (error == 0) {
    // Read sharing only: LoadLibrary can still map it, nobody can write,
    // rename or delete it while it is held.
    copy.file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy.file_ == INVALID_HANDLE_VALUE) {
      error = LastErrorOr(ERROR_OPEN_FAILED);
    } else if (!HoldsExactly(copy.file_, bytes)) {
      error = ERROR_FILE_CORRUPT;
    }
  }
  if (error != 0) {
    copy.Close();
    DeleteFileW(path.c_str());
    copy.error_ = error;
    return copy;
  }
  copy.path_ = path;
  copy.error_ = 0;
  return copy;
}

}  // namespace ferncrest
