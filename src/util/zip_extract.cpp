#include "util/zip_extract.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "minizip/unzip.h"
#include "minizip/iowin32.h"
#include "util/core/path_syntax.h"
#include "util/core/zip_entry_name.h"
#include "util/file_stream.h"
#include "util/guarded_folder.h"
#include "util/text.h"

namespace ferncrest {
namespace {

constexpr unsigned kNameBufferSize = 260;
constexpr unsigned kBlockSize = 2048;

// The unzip code reads every header field a byte or two at a time, and finds
// an entry by walking the central directory from its start: straight on the
// file, that is a system call per byte (several thousand for a small archive,
// milliseconds under Wine). So the reader keeps a window of the file in
// memory; the file is only read, so the window never goes stale.
class BufferedArchive {
 public:
  explicit BufferedArchive(voidpf file) : file_(file) {}
  voidpf file() const { return file_; }

  uLong Read(const zlib_filefunc64_def& inner, void* out, uLong size) {
    char* to = static_cast<char*>(out);
    uLong done = 0;
    while (done < size) {
      if (position_ >= start_ && position_ < start_ + length_) {
        const size_t offset = static_cast<size_t>(position_ - start_);
        const size_t take = std::min<size_t>(length_ - offset, size - done);
        std::memcpy(to + done, window_ + offset, take);
        done += static_cast<uLong>(take);
        position_ += take;
        continue;
      }
      if (!Seek(inner, position_)) break;
      if (size - done >= sizeof window_) {  // a large read skips the window
        const uLong got = inner.zread_file(inner.opaque, file_, to + done, size - done);
        done += got;
        position_ += got;
        break;
      }
      const uLong got = inner.zread_file(inner.opaque, file_, window_, sizeof window_);
      start_ = position_;
      length_ = got;
      if (got == 0) break;
    }
    return done;
  }

  ZPOS64_T Tell() const { return position_; }

  long Move(const zlib_filefunc64_def& inner, ZPOS64_T offset, int origin) {
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET:
        position_ = offset;
        return 0;
      case ZLIB_FILEFUNC_SEEK_CUR:
        position_ += offset;
        return 0;
      case ZLIB_FILEFUNC_SEEK_END: {
        if (inner.zseek64_file(inner.opaque, file_, offset, origin) != 0) return -1;
        const ZPOS64_T at = inner.ztell64_file(inner.opaque, file_);
        if (at == static_cast<ZPOS64_T>(-1)) return -1;
        position_ = at;
        return 0;
      }
      default:
        return -1;
    }
  }

 private:
  bool Seek(const zlib_filefunc64_def& inner, ZPOS64_T to) {
    return inner.zseek64_file(inner.opaque, file_, to, ZLIB_FILEFUNC_SEEK_SET) == 0;
  }

  voidpf file_;
  char window_[32 * 1024];
  ZPOS64_T start_ = 0;
  size_t length_ = 0;
  ZPOS64_T position_ = 0;
};

class ZipReader {
 public:
  explicit ZipReader(const std::wstring& path) {
    fill_win32_filefunc64W(&inner_);  // opens the archive by its UTF-16 path
    zlib_filefunc64_def functions = {};
    functions.opaque = &inner_;
    functions.zopen64_file = &Open;
    functions.zread_file = &Read;
    functions.zwrite_file = &Write;
    functions.ztell64_file = &Tell;
    functions.zseek64_file = &Seek;
    functions.zclose_file = &Close;
    functions.zerror_file = &Error;
    zip_ = unzOpen2_64(path.c_str(), &functions);
  }
  ~ZipReader() {
    if (zip_) unzClose(zip_);
  }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  unzFile get() const { return zip_; }

 private:
  static const zlib_filefunc64_def& Inner(voidpf opaque) { return *static_cast<const zlib_filefunc64_def*>(opaque); }
  static BufferedArchive& Archive(voidpf stream) { return *static_cast<BufferedArchive*>(stream); }

  static voidpf ZCALLBACK Open(voidpf opaque, const void* name, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    const zlib_filefunc64_def& inner = Inner(opaque);
    voidpf file = inner.zopen64_file(inner.opaque, name, mode);
    if (!file) return nullptr;
    auto* archive = new (std::nothrow) BufferedArchive(file);
    if (!archive) inner.zclose_file(inner.opaque, file);
    return archive;
  }
  static uLong ZCALLBACK Read(voidpf opaque, voidpf stream, void* out, uLong size) {
    return Archive(stream).Read(Inner(opaque), out, size);
  }
  static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }
  static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return Archive(stream).Tell(); }
  static long ZCALLBACK Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
    return Archive(stream).Move(Inner(opaque), offset, origin);
  }
  static int ZCALLBACK Close(voidpf opaque, voidpf stream) {
    BufferedArchive* archive = &Archive(stream);
    const int result = Inner(opaque).zclose_file(Inner(opaque).opaque, archive->file());
    delete archive;
    return result;
  }
  static int ZCALLBACK Error(voidpf opaque, voidpf stream) {
    return Inner(opaque).zerror_file(Inner(opaque).opaque, Archive(stream).file());
  }

  zlib_filefunc64_def inner_ = {};
  unzFile zip_ = nullptr;
};

// Stored names in central-directory order. A name that does not fit the
// buffer, or an entry that can't be read, is listed as an empty (failing)
// name; an unreadable entry also ends the list.
std::vector<std::string> ListEntries(unzFile zip) {
  std::vector<std::string> names;
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    char name[kNameBufferSize + 1] = {};
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, name, kNameBufferSize, nullptr, 0, nullptr, 0) != UNZ_OK) {
      names.emplace_back();
      break;
    }
    names.emplace_back(info.size_filename < kNameBufferSize ? name : "");
    status = unzGoToNextFile(zip);
  }
  // A walk that breaks off before the count of the end record has more
  // entries that can't be read.
  unz_global_info64 global;
  if (status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE && !names.empty() &&
      unzGetGlobalInfo64(zip, &global) == UNZ_OK && names.size() < global.number_entry)
    names.emplace_back();
  return names;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  return full;
}

// What the system makes of the joined path must still lie below the folder.
bool ResolvesBelow(const std::wstring& folder, const std::wstring& target) {
  const std::wstring base = EnsureTrailingSeparator(FullPath(folder));
  const std::wstring full = FullPath(target);
  if (base.empty() || full.size() <= base.size()) return false;
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, base.data(), static_cast<int>(base.size()), full.data(),
                        static_cast<int>(base.size())) == CSTR_EQUAL;
}

// Copies the open entry's SIZE bytes into OUT.
bool CopyEntryData(unzFile zip, uint64_t size, IVelmorStream& out) {
  char block[kBlockSize];
  uint64_t left = size;
  while (left > 0) {
    const unsigned want = left < kBlockSize ? static_cast<unsigned>(left) : kBlockSize;
    const int got = unzReadCurrentFile(zip, block, want);
    if (got <= 0) return false;
    if (out.Write(block, got) != got) return false;
    left -= static_cast<uint64_t>(got);
  }
  return true;
}

// Where the entries go: a plain folder, or a held one (guarded_folder.h),
// where each entry is written to a new temporary file and moved over its name.
struct Destination {
  std::wstring folder;
  const GuardedFolder* guarded = nullptr;
};

// Reads the open entry into the file it names; NAME passed the checks.
bool WriteEntry(unzFile zip, uint64_t size, const Destination& to, const std::wstring& name) {
  if (!to.guarded) {
    try {
      CFileStream out(EnsureTrailingSeparator(to.folder) + name, OpenCreate);
      return CopyEntryData(zip, size, out);
    } catch (const char*) {
      return false;  // the output file can't be created
    }
  }
  std::wstring temp;
  HANDLE file = to.guarded->CreateTemp(name.c_str(), &temp);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = false;
  {
    CFileStream out(file);
    written = CopyEntryData(zip, size, out);
  }
  if (written && to.guarded->Replace(temp, name.c_str())) return true;
  DeleteFileW(temp.c_str());
  return false;
}

bool ExtractEntry(unzFile zip, const Destination& to, const std::string& storedName) {
  const std::wstring name = AnsiToWide(storedName);
  if (!StaysInsideFolder(name)) return false;
  // A held folder takes only its own entries: folders below it are not held.
  if (to.guarded && name.find_first_of(L"\\/") != std::wstring::npos) return false;
  const std::wstring target = EnsureTrailingSeparator(to.folder) + name;
  if (!ResolvesBelow(to.folder, target)) return false;

  if (unzLocateFile(zip, storedName.c_str(), 1) != UNZ_OK) return false;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  if (info.uncompressed_size == 0) return false;

  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  const bool copied = WriteEntry(zip, info.uncompressed_size, to, name);
  // Having read the whole entry, closing it checks the CRC.
  const bool intact = unzCloseCurrentFile(zip) == UNZ_OK;
  return copied && intact;
}

int Extract(const Destination& destination, const std::wstring& archive, bool stopAtFailure) {
  if (destination.folder.empty() || archive.empty()) return -1;
  ZipReader reader(archive);
  if (!reader.get()) return -1;
  const std::vector<std::string> names = ListEntries(reader.get());
  if (names.empty()) return -1;
  int result = 0;
  for (const std::string& name : names) {
    if (ExtractEntry(reader.get(), destination, name)) continue;
    result = -1;
    if (stopAtFailure) break;
  }
  return result;
}

}  // namespace

int ExtractZipStrict(const std::wstring& destination, const std::wstring& archive) {
  return Extract(Destination{destination, nullptr}, archive, true);
}

void ExtractZipLenient(const std::wstring& destination, const std::wstring& archive) {
  Extract(Destination{destination, nullptr}, archive, false);
}

int ExtractZipLenient(const GuardedFolder& destination, const std::wstring& archive) {
  if (!destination.held()) return -1;
  return Extract(Destination{destination.path(), &destination}, archive, false);
}

}  // namespace ferncrest
