// The package's file name as a download server names it ("filename=" of a
// Content-Disposition line) is outside input that becomes part of a path in
// the cache folder. Only a plain file name is taken.
#pragma once
#include <string>

namespace ferncrest {

// NAME's last path component when it is a plain file name: not empty, not
// "." or "..", no ":" (drive or stream), no control characters, no character
// Windows refuses in names, no trailing dot or blank, not a reserved device
// name (CON, NUL, COM1, ... also with an extension) and not "config.ini" (the
// settings file lives beside the packages). Otherwise empty: no name.
std::wstring SafePackageFileName(const std::wstring& name);

// The name a download server proposes, as the package file gets it:
// SafePackageFileName's result when it ends in ".exe" (any case) after at
// least one other character, otherwise empty. The file is started later from
// its folder, and a download that fails leaves the server's bytes behind under
// this name: no other extension (a DLL beside the setup program, a script) may
// come from a server.
std::wstring ServerPackageFileName(const std::wstring& name);

}  // namespace ferncrest

namespace ferncrest {

// The name the header query proposes when the server gives none: PROGRAM's
// file name (the text after its last "\" or "/") with every occurrence of its
// extension removed, "_install" appended unless already in it, then "_v" and
// VERSION when VERSION is not empty, then ".exe": "setup.exe" and "1.2.3" give
// "setup_install_v1.2.3.exe". The version comes from the gateway, so the
// result too must pass SafePackageFileName; empty when it does not.
std::wstring FallbackPackageName(const std::wstring& programPath, const std::wstring& version);

// The code of the app stores that ship this installer with version numbers of
// their own: a PRODUCT_VERSION of four parts (empty parts dropped) whose
// second part reads as 96, 97, 98 or 99 gives "tengxun0", "qihu3600",
// "jinshan0" or "huawei00"; anything else gives an empty code.
std::string StoreChannelCode(const std::wstring& productVersion);

// The fixed package file name of those stores: "install_" + the store code +
// ".exe"; empty for any other version.
std::wstring ChannelPackageName(const std::wstring& productVersion);

}  // namespace ferncrest
