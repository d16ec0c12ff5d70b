// Authenticode check for code we are about to run or load: the file's signature
// must verify (no UI, no network) and its signer must be one of the publishers
// we accept. The checked file stays open with write and delete sharing denied
// for as long as the result lives, so nobody can swap its bytes between the
// check and the CreateProcess or LoadLibrary that follows.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace ferncrest {

enum class SignatureStatus {
  kOk,
  kCannotOpen,           // missing, or opened by someone else for writing
  kNotSigned,            // no signature at all
  kBadDigest,            // signed, but the bytes were changed afterwards
  kNotTrusted,           // any other WinVerifyTrust failure
  kNoSigner,             // verified, but the signer certificate could not be read
  kPublisherNotAllowed,  // signed by someone who is not the maker
};

const char* SignatureStatusText(SignatureStatus status);

// Signer subjects (simple display names) that count as the maker, optionally
// narrowed to certificate SHA-1 thumbprints (hex, any case). The default comes
// from the build settings.
struct PublisherPolicy {
  std::vector<std::wstring> subjects;
  std::vector<std::string> thumbprints;

  static PublisherPolicy FromSettings();
};

class VerifiedFile {
 public:
  VerifiedFile() = default;
  ~VerifiedFile();
  VerifiedFile(VerifiedFile&& other) noexcept;
  VerifiedFile& operator=(VerifiedFile&& other) noexcept;
  VerifiedFile(const VerifiedFile&) = delete;
  VerifiedFile& operator=(const VerifiedFile&) = delete;

  bool ok() const { return status_ == SignatureStatus::kOk; }
  SignatureStatus status() const { return status_; }
  // The WinVerifyTrust result (0 when it passed).
  LONG trust_result() const { return trust_result_; }
  // Signer subject (simple display name) and SHA-1 thumbprint in lower-case hex,
  // when the signature verified.
  const std::wstring& signer() const { return signer_; }
  const std::string& thumbprint() const { return thumbprint_; }
  // Read handle to the file, with writing and deleting locked out; closed with
  // this object. Valid whenever the file could be opened.
  HANDLE handle() const { return file_; }
  void Close();

 private:
  friend VerifiedFile VerifyHeldFileSignature(HANDLE file, const std::wstring& path, const PublisherPolicy& policy);

  SignatureStatus status_ = SignatureStatus::kCannotOpen;
  LONG trust_result_ = 0;
  std::wstring signer_;
  std::string thumbprint_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

VerifiedFile VerifyPublisherSignature(const std::wstring& path,
                                      const PublisherPolicy& policy = PublisherPolicy::FromSettings());

// The same check of FILE, a read handle to PATH, while the caller holds the
// file with writing denied to everybody else: through FILE itself, or through
// another handle of its own that FILE shares writing with (the one writer
// that is done writing). Either may share deleting, so the file can still be
// moved while held. The result takes FILE over: it is closed with the result,
// whatever the check found. The file's bytes are read through FILE, so the
// check is true of the held file.
VerifiedFile VerifyHeldFileSignature(HANDLE file, const std::wstring& path,
                                     const PublisherPolicy& policy = PublisherPolicy::FromSettings());

// Does ahead of time the set-up that the first signature check in a process
// would otherwise pay for: loading the trust provider and the hash provider,
// filling the root store (Wine reads the host's certificates then, about
// 0.2 s) and starting the chain engine. Checks nothing and fetches nothing;
// meant for a background thread while the file to check is still being
// made. Safe on any thread, also beside a check.
void PrepareSignatureChecks();

}  // namespace ferncrest
