// Hashes and random bytes from the system's CryptoAPI.
#pragma once

#include <string>

namespace ferncrest::kvt {

// 16-byte digests; empty when CryptoAPI fails.
std::string Md5(const std::string& data);
std::string HmacMd5(const std::string& key, const std::string& data);

// COUNT bytes from the system's random generator; empty when it fails.
std::string RandomBytes(size_t count);

// 32 lowercase hex digits of fresh random bytes (record and batch ids).
std::string RandomId();

}  // namespace ferncrest::kvt
