#include "crypto.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

#include "json_text.h"

namespace ferncrest::kvt {
namespace {

// One verify-only context for the whole process: acquiring one loads and sets
// up the provider each time (several milliseconds under Wine), and a handle
// may be used from any thread. It is kept until the process ends, since
// releasing it while the loader lock is held (the DLL's detach) is unsafe; a
// failed acquisition is tried again at the next use.
HCRYPTPROV SharedProvider() {
  static HCRYPTPROV volatile shared = 0;
  HCRYPTPROV current = shared;
  if (current != 0) return current;
  HCRYPTPROV fresh = 0;
  if (!::CryptAcquireContextW(&fresh, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return 0;
  // Two threads may race here: the loser gives its own context back.
  const HCRYPTPROV before = static_cast<HCRYPTPROV>(reinterpret_cast<ULONG_PTR>(::InterlockedCompareExchangePointer(
      reinterpret_cast<PVOID volatile*>(const_cast<HCRYPTPROV*>(&shared)), reinterpret_cast<PVOID>(fresh), nullptr)));
  if (before == 0) return fresh;
  ::CryptReleaseContext(fresh, 0);
  return before;
}

class Provider {
 public:
  Provider() : prov_(SharedProvider()) {}
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  HCRYPTPROV get() const { return prov_; }

 private:
  HCRYPTPROV prov_;
};

class Hash {
 public:
  Hash(HCRYPTPROV prov, ALG_ID alg) {
    if (prov == 0 || !::CryptCreateHash(prov, alg, 0, 0, &hash_)) hash_ = 0;
  }
  ~Hash() {
    if (hash_) ::CryptDestroyHash(hash_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  bool Add(const std::string& data) {
    const BYTE* p = reinterpret_cast<const BYTE*>(data.data());
    size_t left = data.size();
    while (hash_ && left > 0) {
      const DWORD n = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
      if (!::CryptHashData(hash_, p, n, 0)) return false;
      p += n;
      left -= n;
    }
    return hash_ != 0;
  }

  std::string Value() {
    BYTE digest[16];
    DWORD size = sizeof digest;
    if (!hash_ || !::CryptGetHashParam(hash_, HP_HASHVAL, digest, &size, 0) || size != sizeof digest)
      return std::string();
    return std::string(reinterpret_cast<char*>(digest), size);
  }

 private:
  HCRYPTHASH hash_ = 0;
};

std::string Md5Of(const Provider& prov, const std::string& a, const std::string& b) {
  Hash hash(prov.get(), CALG_MD5);
  if (!hash.Add(a) || !hash.Add(b)) return std::string();
  return hash.Value();
}

}  // namespace

std::string Md5(const std::string& data) {
  Provider prov;
  return Md5Of(prov, data, std::string());
}

// RFC 2104, built on the plain hash so no key has to be imported.
std::string HmacMd5(const std::string& key, const std::string& data) {
  Provider prov;
  std::string block = key.size() > 64 ? Md5Of(prov, key, std::string()) : key;
  if (key.size() > 64 && block.empty()) return std::string();
  block.resize(64, '\0');
  std::string inner_pad(64, '\0'), outer_pad(64, '\0');
  for (size_t i = 0; i < 64; ++i) {
    inner_pad[i] = static_cast<char>(block[i] ^ 0x36);
    outer_pad[i] = static_cast<char>(block[i] ^ 0x5C);
  }
  const std::string inner = Md5Of(prov, inner_pad, data);
  if (inner.empty()) return std::string();
  return Md5Of(prov, outer_pad, inner);
}

std::string RandomBytes(size_t count) {
  Provider prov;
  std::string out(count, '\0');
  if (prov.get() == 0 || !::CryptGenRandom(prov.get(), static_cast<DWORD>(count), reinterpret_cast<BYTE*>(&out[0])))
    return std::string();
  return out;
}

std::string RandomId() {
  std::string bytes = RandomBytes(16);
  if (bytes.empty()) {
    // Never an empty id: fall back to time, process and a counter.
    static volatile LONG counter = 0;
    char fallback[64];
    snprintf(fallback, sizeof fallback, "%08lx%08lx%08lx%08lx", ::GetTickCount(), ::GetCurrentProcessId(),
             ::GetCurrentThreadId(), static_cast<unsigned long>(::InterlockedIncrement(&counter)));
    return fallback;
  }
  return HexLower(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace ferncrest::kvt
