// The checks behind the download cache: a package file is reused only while
// it still is the file its cache record describes. A package file is tens of
// MiB, so the checks read it as seldom as they can: the download's own
// verification reads it once for its signature and at most once for its MD5
// (whose first part is taken as it is written), while the file is held with
// writing denied, and the record made right after takes that digest instead
// of reading the file again.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "util/authenticode.h"

namespace ferncrest {

class Md5Stream;

// How the checks read a package file. The program uses the system's readers;
// tests put counting ones in front of them.
struct PackageReader {
  // The MD5 of the file at a path, which the reader opens itself.
  std::string (*md5OfPath)(const std::wstring& path);
  // The MD5 read through a handle the caller holds; with RUNNING, which
  // holds the file's first FROM bytes already, only the rest is read.
  std::string (*md5OfHeld)(HANDLE file, Md5Stream* running, int64_t from);
  // The signature check of a held handle (VerifyHeldFileSignature); the
  // result takes the handle over.
  VerifiedFile (*verifyHeld)(HANDLE file, const std::wstring& path, const PublisherPolicy& policy);
  // Run once on a thread of its own while a download runs, so that the check
  // at its end finds the trust machinery set up (PrepareSignatureChecks);
  // null for none.
  void (*prepareChecks)();

  static PackageReader System();
};

// True when MD5 and PATH are both given and the file at PATH has exactly that
// MD5 (32 lower-case hexadecimal digits; compared case-sensitively, so an
// upper-case digest never matches). An unreadable or empty file never matches.
bool CachedPackageMatches(const std::wstring& md5, const std::wstring& path,
                          const PackageReader& reader = PackageReader::System());

// The same without reading the file: true when HELD_MD5 was read through
// HELD, a handle held with writing denied to everybody else ever since, HELD
// is open on the very file at PATH, and that digest is MD5. False says
// nothing about the file; it must then be read (CachedPackageMatches).
bool HeldPackageMatches(const std::wstring& md5, const std::wstring& path, HANDLE held, const std::string& heldMd5);

// Opens PATH for reading with writing, renaming and deleting denied, and
// checks its signature through that handle (the result holds it).
VerifiedFile VerifyPackageSignature(const std::wstring& path, const PublisherPolicy& policy,
                                    const PackageReader& reader = PackageReader::System());

}  // namespace ferncrest
