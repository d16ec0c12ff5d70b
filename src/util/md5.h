// MD5 through the system's CryptoAPI, printed as 32 lower-case hexadecimal
// digits. An empty text means "no digest": nothing to hash, or the input could
// not be read. Comparisons against it therefore never match.
#pragma once
#include <windows.h>

#include <string>

namespace ferncrest {

// Digest of LENGTH bytes at DATA; empty for no data or a length of 0 or less
// (not the digest of the empty message).
std::string Md5OfBuffer(const void* data, long long length);
std::string Md5OfBuffer(const std::string& bytes);

// Digest of a whole file, read in large blocks; empty when the file
// can't be opened or read, or is empty.
std::string Md5OfFile(const std::wstring& path);

// Digest of the whole file behind FILE (open for reading), read from its
// start through that handle; the same empty results. The caller holds FILE
// with writing denied to others when the digest must stay true of the file.
std::string Md5OfOpenFile(HANDLE file);

}  // namespace ferncrest
