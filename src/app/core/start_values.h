// What the installer learns about itself at start-up from its own file: the
// base name every report carries, the channel code in that name, and how long
// its own download took. Portable: no Win32.
#pragma once
#include <cstdint>
#include <string>

namespace ferncrest {

// MODULE_PATH's file part (after the last "\") without a final ".exe" in any
// letter case; a name without that extension stays whole.
// "C:\Downloads\ferncrest_U12345678.exe" gives "ferncrest_U12345678".
std::string InstallerBaseName(const std::string& modulePath);

// The channel code in a base name: after the first "_" (skipping one "U"
// right after it), up to the first character outside ASCII letters, digits,
// "-", "_" and ".", at most 8 characters. Empty without such a "_". So a
// browser's "ferncrest_abc (1)" keeps "abc", and a code is always a plain
// ASCII text that fits a request line, an address and the settings file.
std::string ChannelCodeFromBaseName(const std::string& baseName);

// The channel code of this run: the store code when the installer's own
// PRODUCT_VERSION names an app store, else the code in its file name.
std::string ChannelCode(const std::string& baseName, const std::wstring& productVersion);

// Seconds between the installer file's creation and its last write (the time
// its download took); 0 unless the last write is the later.
int32_t DownloadSeconds(int64_t created, int64_t lastWritten);

}  // namespace ferncrest
