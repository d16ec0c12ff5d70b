// MD5 through the system's CryptoAPI, printed as 32 lower-case hexadecimal
// digits. An empty text means "no digest": nothing to hash, or the input could
// not be read. Comparisons against it therefore never match.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace ferncrest {

// Digest of LENGTH bytes at DATA; empty for no data or a length of 0 or less
// (not the digest of the empty message).
std::string Md5OfBuffer(const void* data, long long length);
std::string Md5OfBuffer(const std::string& bytes);

// Digest of a whole file, read in large blocks; empty when the file
// can't be opened or read, or is empty.
std::string Md5OfFile(const std::wstring& path);

// A running MD5 over bytes given in order: for a file whose first part is
// hashed as it is written.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  // False, and the stream spent, after any failure.
  bool Add(const void* data, uint32_t length);
  bool ok() const { return hash_ != 0; }
  // The printed digest of everything added; empty once spent. Ends the stream.
  std::string Finish();

 private:
  ULONG_PTR provider_ = 0;
  ULONG_PTR hash_ = 0;
};

// Digest of the whole file behind FILE (open for reading), read from its
// start through that handle; the same empty results. The caller holds FILE
// with writing denied to others when the digest must stay true of the file.
std::string Md5OfOpenFile(HANDLE file);
// The same when RUNNING already holds the file's first FROM bytes: the rest
// is read from offset FROM on and added. Null RUNNING: the whole file.
std::string Md5OfOpenFile(HANDLE file, Md5Stream* running, int64_t from);

}  // namespace ferncrest
