#include "util/md5.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

#include "util/scoped_handle.h"

namespace ferncrest {
namespace {

class CryptProvider {
 public:
  CryptProvider() {
    if (!CryptAcquireContextW(&handle_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) handle_ = 0;
  }
  ~CryptProvider() {
    if (handle_) CryptReleaseContext(handle_, 0);
  }
  CryptProvider(const CryptProvider&) = delete;
  CryptProvider& operator=(const CryptProvider&) = delete;
  HCRYPTPROV get() const { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

// One running MD5; Finish gives the printed digest, or empty after any failure.
class Md5Hash {
 public:
  Md5Hash() {
    if (!provider_.get() || !CryptCreateHash(provider_.get(), CALG_MD5, 0, 0, &hash_)) hash_ = 0;
  }
  ~Md5Hash() {
    if (hash_) CryptDestroyHash(hash_);
  }
  Md5Hash(const Md5Hash&) = delete;
  Md5Hash& operator=(const Md5Hash&) = delete;

  bool Add(const void* data, DWORD length) {
    if (!hash_) return false;
    if (!CryptHashData(hash_, static_cast<const BYTE*>(data), length, 0)) {
      CryptDestroyHash(hash_);
      hash_ = 0;
      return false;
    }
    return true;
  }

  std::string Finish() {
    BYTE digest[16];
    DWORD size = sizeof digest;
    if (!hash_ || !CryptGetHashParam(hash_, HP_HASHVAL, digest, &size, 0) || size != sizeof digest) return {};
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return std::string(text, 32);
  }

 private:
  CryptProvider provider_;
  HCRYPTHASH hash_ = 0;
};


}  // namespace

Md5Stream::Md5Stream() {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return;
  provider_ = provider;
  if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) hash_ = hash;
}

Md5Stream::~Md5Stream() {
  if (hash_) CryptDestroyHash(static_cast<HCRYPTHASH>(hash_));
  if (provider_) CryptReleaseContext(static_cast<HCRYPTPROV>(provider_), 0);
}

bool Md5Stream::Add(const void* data, uint32_t length) {
  if (!hash_) return false;
  if (length == 0) return true;
  if (!CryptHashData(static_cast<HCRYPTHASH>(hash_), static_cast<const BYTE*>(data), length, 0)) {
    CryptDestroyHash(static_cast<HCRYPTHASH>(hash_));
    hash_ = 0;
    return false;
  }
  return true;
}

std::string Md5Stream::Finish() {
  BYTE digest[16];
  DWORD size = sizeof digest;
  const bool read = hash_ && CryptGetHashParam(static_cast<HCRYPTHASH>(hash_), HP_HASHVAL, digest, &size, 0) &&
                    size == sizeof digest;
  if (hash_) CryptDestroyHash(static_cast<HCRYPTHASH>(hash_));
  hash_ = 0;
  if (!read) return {};
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return std::string(text, 32);
}

std::string Md5OfBuffer(const void* data, long long length) {
  if (!data || length <= 0) return {};
  Md5Hash hash;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  // CryptHashData takes a 32-bit length; feed large buffers in pieces.
  const long long kPiece = 1LL << 30;
  for (long long done = 0; done < length; done += kPiece) {
    const long long piece = length - done < kPiece ? length - done : kPiece;
    if (!hash.Add(bytes + done, static_cast<DWORD>(piece))) return {};
  }
  return hash.Finish();
}

std::string Md5OfBuffer(const std::string& bytes) {
  return Md5OfBuffer(bytes.data(), static_cast<long long>(bytes.size()));
}

std::string Md5OfFile(const std::wstring& path) {
  if (path.empty()) return {};
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return {};
  return Md5OfOpenFile(file.get());
}

std::string Md5OfOpenFile(HANDLE file) { return Md5OfOpenFile(file, nullptr, 0); }

std::string Md5OfOpenFile(HANDLE file, Md5Stream* running, int64_t from) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return {};
  Md5Stream fresh;
  Md5Stream& hash = running ? *running : fresh;
  if (!running) from = 0;
  // The full 64-bit size: packages may be larger than 4 GiB.
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || from < 0 || from > size.QuadPart) return {};
  LARGE_INTEGER start = {};
  start.QuadPart = from;
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return {};

  // Large blocks: under Wine every read is a system call, and a package is
  // tens of MiB.
  constexpr DWORD kBlock = 256 * 1024;
  std::vector<char> block(kBlock);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, block.data(), kBlock, &got, nullptr)) return {};
    if (got == 0) break;
    if (!hash.Add(block.data(), got)) return {};
  }
  return hash.Finish();
}

}  // namespace ferncrest
