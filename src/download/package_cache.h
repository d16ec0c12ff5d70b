// The check behind the download cache: a package file is reused only while it
// still is the file its cache record describes.
#pragma once
#include <string>

namespace ferncrest {

// True when MD5 and PATH are both given and the file at PATH has exactly that
// MD5 (32 lower-case hexadecimal digits; compared case-sensitively, so an
// upper-case digest never matches). An unreadable or empty file never matches.
bool CachedPackageMatches(const std::wstring& md5, const std::wstring& path);

}  // namespace ferncrest
