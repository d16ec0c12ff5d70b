#include "util/file_stream.h"

namespace ferncrest {
namespace {

// 100-ns ticks since 1601-01-01 to whole seconds since 1970-01-01.
int64_t UnixSeconds(const FILETIME& time) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - 116444736000000000LL) / 10000000LL;
}

}  // namespace

CFileStream::CFileStream(const std::wstring& fileName, OpenMode mode) {
  if (mode == OpenCreate) {
    if (fileName.empty()) throw "filename can't be empty";
    file_ = CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) throw "VelmorFileCreate failed";
    return;
  }

  DWORD access = 0;
  switch (mode & 0x3) {
    case OpenRead: access = GENERIC_READ; break;
    case OpenWrite: access = GENERIC_WRITE; break;
    case OpenReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: file_ = nullptr; return;
  }
  DWORD share = 0;
  switch (mode & 0xF0) {
    case ShareCompat:
    case ShareExclusive: share = 0; break;
    case ShareDenyWrite: share = FILE_SHARE_READ; break;
    case ShareDenyRead: share = FILE_SHARE_WRITE; break;
    case ShareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: file_ = nullptr; return;
  }
  file_ = CreateFileW(fileName.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) throw "VelmorFileOpen failed";
}

CFileStream::~CFileStream() {
  if (file_ && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

int64_t CFileStream::Seek(int64_t distance, int method) {
  eof_ = false;
  LONG high = static_cast<LONG>(distance >> 32);
  // A new position whose low half is 0xFFFFFFFF looks like the failure value;
  // only a fresh error code tells them apart.
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(file_, static_cast<LONG>(distance & 0xFFFFFFFF), &high, static_cast<DWORD>(method));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

int64_t CFileStream::GetPosition() { return Seek(0, FILE_CURRENT); }

int64_t CFileStream::SetPosition(int64_t position) { return Seek(position, FILE_BEGIN); }

int64_t CFileStream::GetLength() {
  const int64_t position = GetPosition();
  if (position == -1) return -1;
  const int64_t length = Seek(0, FILE_END);
  Seek(position, FILE_BEGIN);
  return length;
}

bool CFileStream::SetLength(int64_t length) {
  if (Seek(length, FILE_BEGIN) == -1) return false;
  const bool cut = SetEndOfFile(file_) != FALSE;
  Seek(0, FILE_BEGIN);
  eof_ = false;
  return cut;
}

int CFileStream::Read(void* buffer, int count) {
  // A negative count would reach ReadFile as a huge size.
  if (!buffer || count <= 0) return 0;
  DWORD got = 0;
  if (ReadFile(file_, buffer, static_cast<DWORD>(count), &got, nullptr)) {
    if (got == 0) {
      eof_ = true;
      return -1;
    }
    return static_cast<int>(got);
  }
  if (GetLastError() == ERROR_HANDLE_EOF) {
    eof_ = true;
    return -1;
  }
  return 0;
}

int CFileStream::Write(const void* buffer, int count) {
  eof_ = false;
  if (!buffer || count <= 0) return 0;
  DWORD written = 0;
  if (!WriteFile(file_, buffer, static_cast<DWORD>(count), &written, nullptr)) return -1;
  return static_cast<int>(written);
}

bool CFileStream::IsEof() { return eof_; }

void CFileStream::Release() { delete this; }

bool CFileStream::GetFileTimes(int64_t* creation, int64_t* lastAccess, int64_t* lastWrite) {
  FILETIME created, accessed, written;
  if (!GetFileTime(file_, &created, &accessed, &written)) return false;
  if (creation) *creation = UnixSeconds(created);
  if (lastAccess) *lastAccess = UnixSeconds(accessed);
  if (lastWrite) *lastWrite = UnixSeconds(written);
  return true;
}

}  // namespace ferncrest
