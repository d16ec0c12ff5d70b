// The package file in the cache folder, which the user's own programs can
// change. The download goes into a temporary file created new beside the
// package's name, and only a download that passed its checks is moved over
// that name; neither the folders on the way (below the application-data
// folder) nor an existing package file may be a reparse point
// (guarded_folder.h).
#pragma once
#include <string>

#include "util/file_stream.h"
#include "util/guarded_folder.h"

namespace ferncrest {

// A new temporary file for the package TARGET (the folder is made when
// missing), open for reading and writing; TEMP receives its path, HANDLE the
// stream's own handle. Others may open it to read or to move it, never to
// write, as long as the stream lives. Null when a check fails or no such file
// can be made.
IVelmorStream* CreatePackageDownload(const std::wstring& target, AttributeReader attributes, std::wstring* temp,
                                     HANDLE* handle);

// Moves the closed download TEMP over TARGET once the checks pass again.
// False, and TEMP left where it is, otherwise.
bool ReplacePackageFile(const std::wstring& temp, const std::wstring& target, AttributeReader attributes);

}  // namespace ferncrest
