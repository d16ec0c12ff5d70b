// Reads one entry of a zip archive that is held in memory (a resource of the
// program), without touching the disk, so the bytes can serve as the reference
// that a file unpacked from the same archive is compared with.
#pragma once
#include <cstddef>
#include <string>

namespace ferncrest {

// The bytes of the entry NAME (stored name, compared case-sensitively). False
// when the archive is damaged, the entry is missing, fails its CRC or holds
// more than LIMIT bytes.
bool ReadZipEntryFromMemory(const void* archive, size_t size, const std::string& name, size_t limit,
                            std::string* bytes);

}  // namespace ferncrest
