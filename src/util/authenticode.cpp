#include "util/authenticode.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <utility>

#include "settings.h"

namespace ferncrest {
namespace {

std::string LowerHex(const BYTE* data, DWORD size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (DWORD i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0F]);
  }
  return out;
}

std::string NormaliseThumbprint(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out.push_back(c);  // tolerate blanks and colons
  }
  return out;
}

// The leaf certificate of the first signer, from the verified state.
PCCERT_CONTEXT SignerCertificate(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  if (!provider) return nullptr;
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain) return nullptr;
  return signer->pasCertChain[0].pCert;
}

bool ReadSigner(PCCERT_CONTEXT cert, std::wstring* subject, std::string* thumbprint) {
  wchar_t name[512] = {};
  if (CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512) <= 1) return false;
  BYTE hash[20];
  DWORD size = sizeof hash;
  if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size)) return false;
  *subject = name;
  *thumbprint = LowerHex(hash, size);
  return true;
}

bool Allowed(const PublisherPolicy& policy, const std::wstring& subject, const std::string& thumbprint) {
  bool subject_ok = false;
  for (const std::wstring& allowed : policy.subjects) subject_ok = subject_ok || allowed == subject;
  if (!subject_ok) return false;
  if (policy.thumbprints.empty()) return true;
  for (const std::string& allowed : policy.thumbprints)
    if (NormaliseThumbprint(allowed) == thumbprint) return true;
  return false;
}

}  // namespace

const char* SignatureStatusText(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::kOk: return "ok";
    case SignatureStatus::kCannotOpen: return "file cannot be opened";
    case SignatureStatus::kNotSigned: return "not signed";
    case SignatureStatus::kBadDigest: return "signature does not match the file";
    case SignatureStatus::kNotTrusted: return "signature not trusted";
    case SignatureStatus::kNoSigner: return "signer certificate unreadable";
    case SignatureStatus::kPublisherNotAllowed: return "signed by another publisher";
  }
  return "unknown";
}

PublisherPolicy PublisherPolicy::FromSettings() {
  PublisherPolicy policy;
  for (const wchar_t* const* s = settings::kPublisherSubjectsW; *s; ++s) policy.subjects.emplace_back(*s);
  for (const char* const* t = settings::kPublisherThumbprints; *t; ++t) policy.thumbprints.emplace_back(*t);
  return policy;
}

VerifiedFile::~VerifiedFile() { Close(); }

VerifiedFile::VerifiedFile(VerifiedFile&& other) noexcept { *this = std::move(other); }

VerifiedFile& VerifiedFile::operator=(VerifiedFile&& other) noexcept {
  if (this != &other) {
    Close();
    status_ = other.status_;
    trust_result_ = other.trust_result_;
    signer_ = std::move(other.signer_);
    thumbprint_ = std::move(other.thumbprint_);
    file_ = other.file_;
    other.file_ = INVALID_HANDLE_VALUE;
    other.status_ = SignatureStatus::kCannotOpen;
  }
  return *this;
}

void VerifiedFile::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

VerifiedFile VerifyPublisherSignature(const std::wstring& path, const PublisherPolicy& policy) {
  // Read sharing only: CreateProcess and LoadLibrary can still open it, nobody
  // can write, rename or delete it while we hold it.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  return VerifyHeldFileSignature(file, path, policy);
}

namespace {

// What every file check asks of WinVerifyTrust. No revocation lists. Chain
// building may still fetch what it lacks: on Windows Vista and later the root
// store is filled on demand, and with cache-only retrieval a machine that has
// not met the maker's root yet would call every genuine signature untrusted.
WINTRUST_DATA FileTrustData(WINTRUST_FILE_INFO* file_info) {
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  return data;
}

}  // namespace

VerifiedFile VerifyHeldFileSignature(HANDLE file, const std::wstring& path, const PublisherPolicy& policy) {
  VerifiedFile result;
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return result;
  result.file_ = file;
  // WinVerifyTrust reads from the file's start through the handle.
  LARGE_INTEGER start = {};
  SetFilePointerEx(file, start, nullptr, FILE_BEGIN);

  WINTRUST_FILE_INFO file_info = {};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = result.file_;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_DATA data = FileTrustData(&file_info);
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  result.trust_result_ = trust;
  if (trust == 0) {
    PCCERT_CONTEXT cert = SignerCertificate(data.hWVTStateData);
    if (!cert || !ReadSigner(cert, &result.signer_, &result.thumbprint_)) {
      result.status_ = SignatureStatus::kNoSigner;
    } else if (!Allowed(policy, result.signer_, result.thumbprint_)) {
      result.status_ = SignatureStatus::kPublisherNotAllowed;
    } else {
      result.status_ = SignatureStatus::kOk;
    }
  } else if (static_cast<HRESULT>(trust) == TRUST_E_NOSIGNATURE ||
             static_cast<HRESULT>(trust) == TRUST_E_SUBJECT_FORM_UNKNOWN) {
    result.status_ = SignatureStatus::kNotSigned;
  } else if (static_cast<HRESULT>(trust) == TRUST_E_BAD_DIGEST) {
    result.status_ = SignatureStatus::kBadDigest;
  } else {
    result.status_ = SignatureStatus::kNotTrusted;
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return result;
}

void PrepareSignatureChecks() {
  // A chain for any root certificate starts the chain engine on a filled
  // root store.
  if (HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT")) {
    if (PCCERT_CONTEXT root = CertEnumCertificatesInStore(roots, nullptr)) {
      CERT_CHAIN_PARA para = {};
      para.cbSize = sizeof para;
      PCCERT_CHAIN_CONTEXT chain = nullptr;
      if (CertGetCertificateChain(nullptr, root, nullptr, nullptr, &para, CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr,
                                  &chain)) {
        CertFreeCertificateChain(chain);
      }
      CertFreeCertificateContext(root);
    }
    CertCloseStore(roots, 0);
  }
  // The trust provider, on this program's own file; the result says nothing
  // and is dropped.
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    WINTRUST_FILE_INFO file_info = {};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = self;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data = FileTrustData(&file_info);  // the same path as a real check
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  }
  // The provider the file digests are taken with.
  HCRYPTPROV provider = 0;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
  }
}

}  // namespace ferncrest
