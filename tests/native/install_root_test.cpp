#include "app/core/install_root.h"

#include <gtest/gtest.h>

#include <map>

#include "app/core/single_instance_names.h"

namespace ferncrest {
namespace {

TEST(ReuseInstalledFolder, NotThe32BitProgramFolderOfA64BitSystem) {
  struct Case {
    const wchar_t* path;
    bool is64;
    bool reuse;
  };
  for (const Case& c : {
           Case{L"C:\\Program Files (x86)\\Velmor\\Ferncrest\\Ferncrest.exe", true, false},
           Case{L"C:\\Program Files (x86)\\Velmor\\Ferncrest\\Ferncrest.exe", false, true},
           Case{L"D:\\program files (X86)\\x\\Ferncrest.exe", true, false},
           Case{L"C:\\Program Files\\Velmor\\Ferncrest\\Ferncrest.exe", true, true},
           Case{L"C:\\Program Files (x86)", true, true},  // 22 characters: too short to count
           Case{L"C:\\Games\\Velmor\\Ferncrest\\Ferncrest.exe", true, true},
       })
    EXPECT_EQ(ReuseInstalledFolder(c.path, c.is64), c.reuse) << c.path;
}

TEST(WithoutFinalSeparator, KeepsTheBackslashOfADriveRoot) {
  EXPECT_EQ(WithoutFinalSeparator(L"C:\\Program Files\\Velmor\\Ferncrest\\"), L"C:\\Program Files\\Velmor\\Ferncrest");
  EXPECT_EQ(WithoutFinalSeparator(L"C:\\"), L"C:\\");
  EXPECT_EQ(WithoutFinalSeparator(L"C:\\x"), L"C:\\x");
  EXPECT_EQ(WithoutFinalSeparator(L""), L"");
}

struct Machine {
  std::map<std::wstring, uint64_t> free;
  std::wstring largest = L"E:\\";
  InstallRootFacts Facts(bool is64, std::wstring windows, std::wstring programFiles) {
    InstallRootFacts facts;
    facts.is64BitWindows = is64;
    facts.windowsDirectory = std::move(windows);
    facts.programFiles = std::move(programFiles);
    facts.largestFreeVolumeRoot = [this] { return largest; };
    facts.freeSpace = [this](const std::wstring& path) {
      auto found = free.find(path);
      return found == free.end() ? uint64_t{0} : found->second;
    };
    return facts;
  }
};

TEST(ChooseInstallRoot, TakesTheFirstCandidateWithRoom) {
  Machine m;
  m.free = {{L"C:\\Program Files", 1000}, {L"D:\\Program Files", 1000}, {L"C:\\Program Files (x86)", 1000},
            {L"E:\\", 1000}};
  EXPECT_EQ(ChooseInstallRoot(m.Facts(true, L"D:\\Windows", L"C:\\Program Files (x86)"), 500), L"D:\\Program Files");
  EXPECT_EQ(ChooseInstallRoot(m.Facts(true, L"C:\\Windows", L""), 500), L"C:\\Program Files");
  EXPECT_EQ(ChooseInstallRoot(m.Facts(false, L"C:\\Windows", L"C:\\Program Files (x86)"), 500),
            L"C:\\Program Files (x86)");
  // A Windows directory that is no drive path, or too short, skips the first candidate.
  EXPECT_EQ(ChooseInstallRoot(m.Facts(true, L"\\\\srv\\x", L""), 500), L"E:\\");
  EXPECT_EQ(ChooseInstallRoot(m.Facts(true, L"1:\\Windows", L""), 500), L"E:\\");
  EXPECT_EQ(ChooseInstallRoot(m.Facts(true, L"C:\\", L""), 500), L"E:\\");
  // 32-bit without a program-files folder.
  EXPECT_EQ(ChooseInstallRoot(m.Facts(false, L"C:\\Windows", L""), 500), L"E:\\");
}

TEST(ChooseInstallRoot, EqualFreeSpaceIsNotRoomAndNoneGivesEmpty) {
  Machine m;
  m.free = {{L"C:\\Program Files", 500}, {L"E:\\", 501}};
  EXPECT_EQ(ChooseInstallRoot(m.Facts(true, L"C:\\Windows", L""), 500), L"E:\\");
  m.free[L"E:\\"] = 500;
  EXPECT_EQ(ChooseInstallRoot(m.Facts(true, L"C:\\Windows", L""), 500), L"");
  m.largest.clear();
  EXPECT_EQ(ChooseInstallRoot(m.Facts(false, L"C:\\Windows", L""), 0), L"");
}

TEST(IsMainWindowClass, MatchesTheWholeNameWithCase) {
  const std::wstring name = kMainWindowClass;
  EXPECT_TRUE(IsMainWindowClass(name.c_str()));
  EXPECT_FALSE(IsMainWindowClass((name + L"X").c_str()));
  EXPECT_FALSE(IsMainWindowClass(name.substr(0, name.size() - 1).c_str()));
  std::wstring lower = name;
  lower[0] = L'v';
  EXPECT_FALSE(IsMainWindowClass(lower.c_str()));
  EXPECT_FALSE(IsMainWindowClass(std::wstring(259, L'V').c_str()));
  EXPECT_FALSE(IsMainWindowClass(nullptr));
}

}  // namespace
}  // namespace ferncrest
