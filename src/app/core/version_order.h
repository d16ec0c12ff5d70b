// Whether the package the gateway offers is newer than the installed product.
// Portable: no Win32.
#pragma once
#include <string>

namespace ferncrest {

// Both versions split at "." (empty parts dropped, each part's leading
// decimal number); compared part by part from the first, the first
// difference deciding. A part only one version has counts against 0 there, so
// "2.0" equals "2.0.0.0" and a product without any version is older than
// every package. Negative: the package is older; 0: equal; positive: newer.
int ComparePackageToInstalled(const std::string& packageVersion, const std::wstring& installedVersion);

}  // namespace ferncrest
