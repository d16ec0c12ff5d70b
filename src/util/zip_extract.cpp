#include "util/zip_extract.h"

#include <windows.h>

#include <cstdint>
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

class ZipReader {
 public:
  explicit ZipReader(const std::wstring& path) {
    zlib_filefunc64_def functions;
    fill_win32_filefunc64W(&functions);  // opens the archive by its UTF-16 path
    zip_ = unzOpen2_64(path.c_str(), &functions);
  }
  ~ZipReader() {
    if (zip_) unzClose(zip_);
  }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  unzFile get() const { return zip_; }

 private:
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
