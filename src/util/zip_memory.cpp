#include "util/zip_memory.h"

#include <cstring>

#include "minizip/unzip.h"

namespace ferncrest {
namespace {

struct MemoryArchive {
  const unsigned char* data;
  ZPOS64_T size;
  ZPOS64_T position;
};

voidpf ZCALLBACK Open(voidpf opaque, const void*, int mode) {
  // Read-only: the archive is a resource.
  return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong count) {
  auto* archive = static_cast<MemoryArchive*>(stream);
  const ZPOS64_T left = archive->size - archive->position;
  const uLong n = count < left ? count : static_cast<uLong>(left);
  std::memcpy(buffer, archive->data + archive->position, n);
  archive->position += n;
  return n;
}

uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<MemoryArchive*>(stream)->position; }

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* archive = static_cast<MemoryArchive*>(stream);
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = archive->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = archive->size; break;
    default: return -1;
  }
  // minizip passes negative offsets from the end as large unsigned values.
  const ZPOS64_T target = base + offset;
  if (target > archive->size) return -1;
  archive->position = target;
  return 0;
}

int ZCALLBACK Close(voidpf, voidpf) { return 0; }
int ZCALLBACK Error(voidpf, voidpf) { return 0; }

}  // namespace

bool ReadZipEntryFromMemory(const void* data, size_t size, const std::string& name, size_t limit,
                            std::string* bytes) {
  bytes->clear();
  if (!data || size == 0 || name.empty()) return false;
  MemoryArchive archive{static_cast<const unsigned char*>(data), size, 0};
  zlib_filefunc64_def functions = {};
  functions.zopen64_file = Open;
  functions.zread_file = Read;
  functions.zwrite_file = Write;
  functions.ztell64_file = Tell;
  functions.zseek64_file = Seek;
  functions.zclose_file = Close;
  functions.zerror_file = Error;
  functions.opaque = &archive;

  unzFile zip = unzOpen2_64("memory", &functions);
  if (!zip) return false;
  bool ok = false;
  unz_file_info64 info;
  if (unzLocateFile(zip, name.c_str(), 1) == UNZ_OK &&
      unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
      info.uncompressed_size <= limit && unzOpenCurrentFile(zip) == UNZ_OK) {
    bytes->resize(static_cast<size_t>(info.uncompressed_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const unsigned want = static_cast<unsigned>(bytes->size() - done < 65536 ? bytes->size() - done : 65536);
      const int got = unzReadCurrentFile(zip, &(*bytes)[done], want);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    // Closing after the whole entry was read checks the CRC.
    const bool intact = unzCloseCurrentFile(zip) == UNZ_OK;
    ok = done == bytes->size() && intact;
  }
  unzClose(zip);
  if (!ok) bytes->clear();
  return ok;
}

}  // namespace ferncrest
