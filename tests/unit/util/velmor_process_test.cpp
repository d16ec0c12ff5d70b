#include "util/velmor_process.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <string>

#include "support/test_support.h"
#include "util/core/utf8.h"

namespace ferncrest {
namespace {

using testing::FixturePath;
using testing::ReadWholeFile;
using testing::ScratchDir;

constexpr DWORD kBound = 5000;

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }
std::wstring ChildCommand(const std::wstring& arguments) { return Quoted(FixturePath(L"child.exe")) + L" " + arguments; }

DWORD WaitForExitCode(const CVelmorBasedProcess& process) {
  if (WaitForSingleObject(process.GetProcessHandle(), kBound) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.GetProcessHandle(), &code);
  return code;
}

int CountOwnChildren(const wchar_t* exeName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, exeName) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

TEST(VelmorBasedProcess, ChildsExitCodeIsSeenThroughItsHandle) {
  for (int code : {0, 7, 255}) {
    CVelmorBasedProcess process(ChildCommand(L"exit " + std::to_wstring(code)));
    EXPECT_EQ(process.GetProcessHandle(), nullptr);
    ASSERT_TRUE(process.Launch());
    ASSERT_NE(process.GetProcessHandle(), nullptr);
    EXPECT_EQ(WaitForExitCode(process), static_cast<DWORD>(code));
  }
}

TEST(VelmorBasedProcess, ChildStartsWithItsWindowHidden) {
  ScratchDir scratch;
  CVelmorBasedProcess process(ChildCommand(L"startup-info " + Quoted(scratch / L"startup.txt")));
  ASSERT_TRUE(process.Launch());
  ASSERT_EQ(WaitForExitCode(process), 0u);
  EXPECT_EQ(ReadWholeFile(scratch / L"startup.txt"), "1 " + std::to_string(SW_HIDE));
}

TEST(VelmorBasedProcess, CommandLineReachesTheChildAsItStands) {
  ScratchDir scratch;
  // The program itself lies in a folder with a blank and Chinese characters.
  const std::wstring folder = scratch / L"子 目录\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring exe = folder + L"child copy.exe";
  ASSERT_TRUE(CopyFileW(FixturePath(L"child.exe").c_str(), exe.c_str(), FALSE));
  const std::wstring echo = folder + L"echo out.txt";
  const std::wstring command = Quoted(exe) + L" echo-args " + Quoted(echo) + L" exit 3 \"a \\\"quoted\\\" word\" 测试";
  {
    CVelmorBasedProcess process(command);
    ASSERT_TRUE(process.Launch());
    EXPECT_EQ(WaitForExitCode(process), 3u);
  }
  EXPECT_EQ(ReadWholeFile(echo), WideToUtf8(command));
}

TEST(VelmorBasedProcess, LaunchCalledTwiceStartsOneProcess) {
  CVelmorBasedProcess process(ChildCommand(L"sleep 5000"));
  ASSERT_TRUE(process.Launch());
  HANDLE first = process.GetProcessHandle();
  EXPECT_TRUE(process.Launch());
  EXPECT_EQ(process.GetProcessHandle(), first);
  EXPECT_EQ(CountOwnChildren(L"child.exe"), 1);
  // Ends the child so that the destructor's wait is short.
  TerminateProcess(first, 0);
}

TEST(VelmorBasedProcess, FailedLaunchKeepsNothing) {
  ScratchDir scratch;
  for (const std::wstring& command :
       {std::wstring(), Quoted(scratch / L"no such program.exe"), Quoted(scratch.path()), std::wstring(L"   ")}) {
    const DWORD begin = GetTickCount();
    {
      CVelmorBasedProcess process(command);
      EXPECT_FALSE(process.Launch()) << WideToUtf8(command);
      EXPECT_EQ(process.GetProcessHandle(), nullptr);
    }
    EXPECT_LT(GetTickCount() - begin, 1000u);  // nothing to wait for
  }
}

TEST(VelmorBasedProcess, DestructorWaitsForTheChildToEnd) {
  ScratchDir scratch;
  const std::wstring done = scratch / L"done.txt";
  {
    CVelmorBasedProcess process(ChildCommand(L"sleep 200 write " + Quoted(done) + L" finished"));
    ASSERT_TRUE(process.Launch());
    // Still running: the owner's 1 ms poll times out.
    EXPECT_EQ(WaitForSingleObject(process.GetProcessHandle(), 1), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    GetExitCodeProcess(process.GetProcessHandle(), &code);
    EXPECT_EQ(code, STILL_ACTIVE);
  }
  EXPECT_EQ(ReadWholeFile(done), "finished");
}

TEST(VelmorBasedProcess, ChildRunsInTheCurrentFolder) {
  ScratchDir scratch;
  wchar_t previous[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(scratch.path().c_str()));
  {
    CVelmorBasedProcess process(ChildCommand(L"write relative.txt here"));
    const bool launched = process.Launch();
    if (launched) WaitForExitCode(process);
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(launched);
  }
  EXPECT_EQ(ReadWholeFile(scratch / L"relative.txt"), "here");
}

TEST(VelmorBasedProcess, ApplicationNameIsStartedAndDirectoryIsItsFolder) {
  ScratchDir scratch;
  const std::wstring exe = scratch / L"named child.exe";
  ASSERT_TRUE(CopyFileW(FixturePath(L"child.exe").c_str(), exe.c_str(), FALSE));
  // The command line's first word names a program that does not exist: the
  // application name decides what runs.
  const std::wstring command = L"\"" + (scratch / L"decoy.exe") + L"\" write relative.txt there exit 4";
  CVelmorBasedProcess process(command, exe, scratch.path());
  ASSERT_TRUE(process.Launch());
  EXPECT_EQ(WaitForExitCode(process), 4u);
  EXPECT_EQ(ReadWholeFile(scratch / L"relative.txt"), "there");
}

TEST(VelmorBasedProcess, DetachLeavesTheChildRunningAndDoesNotWait) {
  ScratchDir scratch;
  const std::wstring done = scratch / L"done.txt";
  HANDLE watch = nullptr;
  const DWORD begin = GetTickCount();
  {
    CVelmorBasedProcess process(ChildCommand(L"sleep 700 write " + Quoted(done) + L" finished"));
    ASSERT_TRUE(process.Launch());
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process.GetProcessHandle(), GetCurrentProcess(), &watch,
                                SYNCHRONIZE, FALSE, 0));
    process.Detach();
    EXPECT_EQ(process.GetProcessHandle(), nullptr);
  }
  EXPECT_LT(GetTickCount() - begin, 500u);
  EXPECT_EQ(WaitForSingleObject(watch, 1), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(watch, kBound), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(watch);
  EXPECT_EQ(ReadWholeFile(done), "finished");
}

}  // namespace
}  // namespace ferncrest
