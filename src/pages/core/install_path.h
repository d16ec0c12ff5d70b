// The rules for the installation folder that the main window and the custom
// page share: the product folder under a root, the folder a typed or picked
// path turns into, and the space test. Portable: no Win32.
#pragma once
#include <cstdint>
#include <string>

namespace ferncrest {

// "Velmor\Ferncrest": the maker's folder and the product's display name.
extern const wchar_t kProductFolder[];

// ROOT with "Velmor" and then "Ferncrest" appended, each after a "\" unless
// the text already ends in "\" or "/": "C:\Program Files" gives
// "C:\Program Files\Velmor\Ferncrest", "D:\" gives "D:\Velmor\Ferncrest".
std::wstring InstallPathUnderRoot(const std::wstring& root);

// What a path typed or picked on the custom page becomes. PATH when
// APPEND_PRODUCT_FOLDER is false or when it already holds the product folder
// text; otherwise PATH, a "\" unless it ends in a
// separator, and the product folder: "D:\Games" -> "D:\Games\Velmor\Ferncrest".
std::wstring CustomInstallPath(const std::wstring& path, bool appendProductFolder);

// The bytes an installation needs: the announced installation size, or the
// default 27058176 when the announcement is 0 or less.
uint64_t RequiredInstallBytes(int64_t announced);

// The one space test: the volume has room when the required bytes are
// strictly fewer than the free ones.
inline bool HasRoomFor(uint64_t required, uint64_t freeBytes) { return required < freeBytes; }

}  // namespace ferncrest
