// Where the product goes when the user chooses nothing: the installed
// product's folder, or a root with room under which the product folder is
// made. Portable: the machine's facts come in as values and functions.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace ferncrest {

// Whether the installed product's folder is used again. Not when a 64-bit
// system has it in its 32-bit program folder ("?:\Program Files (x86)\...",
// any letter case): the product then moves to the 64-bit one.
bool ReuseInstalledFolder(const std::wstring& installedExePath, bool is64BitWindows);

// A folder path without its final backslash, except at a drive root, which
// keeps it: "C:\" stays "C:\", never the drive-relative "C:".
std::wstring WithoutFinalSeparator(const std::wstring& folder);

struct InstallRootFacts {
  bool is64BitWindows = false;
  std::wstring windowsDirectory;  // as read; empty when the read failed
  std::wstring programFiles;      // the program-files folder; empty when unknown
  std::function<std::wstring()> largestFreeVolumeRoot;
  std::function<uint64_t(const std::wstring&)> freeSpace;
};

// The first candidate with more free bytes than REQUIRED: on 64-bit Windows
// "<Windows drive>:\Program Files", on 32-bit the program-files folder, then
// the largest free volume's root. Empty when none has room.
std::wstring ChooseInstallRoot(const InstallRootFacts& facts, uint64_t required);

}  // namespace ferncrest
