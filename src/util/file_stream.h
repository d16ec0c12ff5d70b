// IVelmorStream: a file read or written in pieces with 64-bit positions.
// CFileStream implements it on a Win32 file handle.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace ferncrest {

class IVelmorStream {
 public:
  // Each returns -1 (or false) on failure.
  virtual int64_t GetPosition() = 0;
  virtual int64_t SetPosition(int64_t position) = 0;
  virtual int64_t GetLength() = 0;
  // Cuts or extends the file to LENGTH; the position is left at 0.
  virtual bool SetLength(int64_t length) = 0;
  // Bytes read; -1 at end of file (IsEof is then true); 0 for a null buffer,
  // no bytes asked for, or another failure.
  virtual int Read(void* buffer, int count) = 0;
  // Bytes written; 0 for a null buffer or no bytes; -1 on failure.
  virtual int Write(const void* buffer, int count) = 0;
  // METHOD: 0 from the start, 1 from the current position, 2 from the end.
  virtual int64_t Seek(int64_t distance, int method) = 0;
  virtual bool IsEof() = 0;
  // Destroys and frees the stream.
  virtual void Release() = 0;
  virtual ~IVelmorStream() = default;
  // Creation, last access and last write time in seconds since 1970-01-01
  // (negative before). False, outputs untouched, when they can't be read.
  virtual bool GetFileTimes(int64_t* creation, int64_t* lastAccess, int64_t* lastWrite) = 0;
};

// How CFileStream opens its file.
using OpenMode = uint16_t;
// Creates the file, replacing an existing one, for reading and writing,
// shared for reading and writing.
constexpr OpenMode OpenCreate = 0xFFFF;
// Any other mode opens an existing file: access in the two low bits ...
constexpr OpenMode OpenRead = 0x00;
constexpr OpenMode OpenWrite = 0x01;
constexpr OpenMode OpenReadWrite = 0x02;
// ... and what others may do meanwhile in bits 4 to 7.
constexpr OpenMode ShareCompat = 0x00;
constexpr OpenMode ShareExclusive = 0x10;
constexpr OpenMode ShareDenyWrite = 0x20;
constexpr OpenMode ShareDenyRead = 0x30;
constexpr OpenMode ShareDenyNone = 0x40;

class CFileStream : public IVelmorStream {
 public:
  // Throws a constant text (const char*) when the file can't be had:
  // "filename can't be empty" or "VelmorFileCreate failed" for OpenCreate,
  // "VelmorFileOpen failed" otherwise. An invalid mode (access 3, sharing
  // above 0x40) throws nothing and gives a stream on which everything fails.
  CFileStream(const std::wstring& fileName, OpenMode mode);
  // Takes over a file that is already open (closed with the stream), for
  // files opened with checks of their own (guarded_folder.h).
  explicit CFileStream(HANDLE file) : file_(file) {}
  ~CFileStream() override;
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;

  int64_t GetPosition() override;
  int64_t SetPosition(int64_t position) override;
  int64_t GetLength() override;
  bool SetLength(int64_t length) override;
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  int64_t Seek(int64_t distance, int method) override;
  bool IsEof() override;
  void Release() override;
  bool GetFileTimes(int64_t* creation, int64_t* lastAccess, int64_t* lastWrite) override;

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool eof_ = false;
};

}  // namespace ferncrest
