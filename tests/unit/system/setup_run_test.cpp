/*
 * Starts a fake setup program through SetupRun and StartManualInstall and checks what was started,
 * how its end is reported and when nothing may start. A SetupPlan puts the exit code, the running
 * time and the log path into the environment, which the child inherits, so it has to exist before
 * the start. The child writes its arguments, folder and show state to the log, and LogLines reads
 * them back. SetupRun learns of the child's end through Poll, which PollToEnd repeats up to a time
 * limit. The fake clock is one global value that only the progress test moves.
 */
#include "system/setup_run.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/recording_logger.h"
#include "support/test_support.h"
#include "system/manual_install_run.h"
#include "util/core/utf8.h"

namespace ferncrest {
namespace {

using testing::FixturePath;
using testing::ReadWholeFile;
using testing::RecordingLogger;
using testing::ScratchDir;
using testing::WriteWholeFile;

// Upper limit for waiting on a child process, so that a setup that hangs fails a check instead of
// blocking the test run.
constexpr DWORD kBoundMs = 10000;

// Accepts a single signer name, so fake_setup.exe passes while the fixture from another publisher
// is refused.
PublisherPolicy TestPublisher() {
  PublisherPolicy policy;
  policy.subjects = {L"Ferncrest Test Publisher"};
  return policy;
}

// Global because FakeClock takes no argument. The value carries over from one test to the next.
std::atomic<uint32_t> fakeNow{0};
uint32_t FakeClock() { return fakeNow.load(); }

// The fake setup's behaviour for the next start, through the environment it inherits.
class SetupPlan {
 public:
  SetupPlan(const std::wstring& log, int exitCode, int sleepMs) {
    SetEnvironmentVariableW(L"FERNCREST_SETUP_LOG", log.c_str());
    // A code such as 0xC0000005 arrives here as a negative int. The cast makes the text 3221225477
    // instead of a number with a minus sign.
    SetEnvironmentVariableW(L"FERNCREST_SETUP_EXIT", std::to_wstring(static_cast<unsigned>(exitCode)).c_str());
    SetEnvironmentVariableW(L"FERNCREST_SETUP_SLEEP", std::to_wstring(sleepMs).c_str());
  }
  // A null value removes the variable, so a later child does not inherit an old plan. A child that
  // is already running keeps its own copy of the environment.
  ~SetupPlan() {
    for (const wchar_t* name : {L"FERNCREST_SETUP_LOG", L"FERNCREST_SETUP_EXIT", L"FERNCREST_SETUP_SLEEP"})
      SetEnvironmentVariableW(name, nullptr);
  }
};

// Polls until the run leaves kRunning, within the bound.
SetupRun::State PollToEnd(SetupRun& run) {
  const DWORD begin = GetTickCount();
  SetupRun::State state = run.Poll();
  // The unsigned difference stays right when the tick count wraps. On a timeout the result is
  // still kRunning, which the callers' checks reject.
  while (state == SetupRun::State::kRunning && GetTickCount() - begin < kBoundMs) {
    Sleep(10);
    state = run.Poll();
  }
  return state;
}

// Collects, in file order, what follows the equals sign on each line that starts with KEY and that
// sign. For the key argv the line argv=/SILENT gives /SILENT. The sign is part of the comparison,
// so a longer key with the same beginning does not match.
std::vector<std::string> LogLines(const std::wstring& path, const std::string& key) {
  std::vector<std::string> values;
  const std::string text = ReadWholeFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.compare(0, key.size() + 1, key + "=") == 0) values.push_back(line.substr(key.size() + 1));
    start = end + 1;
  }
  return values;
}

struct RunFolder {
  ScratchDir scratch;
  // Must be declared after scratch, because its initializer uses it. The space and the Chinese
  // characters put quoting and encoding to the test, and the trailing backslash lets tests append
  // a file name directly.
  std::wstring path = scratch / L"run folder 运行\\";
  RunFolder() { CreateDirectoryW(path.c_str(), nullptr); }
};

TEST(SetupRun, ExitCodeDecidesTheOutcomeAndFailuresAreReportedOnce) {
  struct Case {
    uint32_t exitCode;
    SetupRun::State state;
    std::vector<std::string> events;
  };
  // Only exit code 0 counts as success. The start event comes first in each case, and the error
  // event carries the exit code as an unsigned decimal.
  for (const Case& c : {
           Case{0, SetupRun::State::kSucceeded, {"vSoftInstallStart"}},
           Case{1, SetupRun::State::kFailed, {"vSoftInstallStart", "vSoftInstallError error_status=1"}},
           Case{0xC0000005u, SetupRun::State::kFailed,
                {"vSoftInstallStart", "vSoftInstallError error_status=3221225477"}},
       }) {
    RunFolder run;
    RecordingLogger logger;
    SetupPlan plan(run.scratch / L"log.txt", static_cast<int>(c.exitCode), 0);
    SetupRun setup(logger, run.path, TestPublisher(), FakeClock);
    ASSERT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), L"C:\\Program Files\\Velmor\\Ferncrest", true),
              SetupRun::State::kRunning);
    EXPECT_EQ(PollToEnd(setup), c.state) << c.exitCode;
    // Later polls keep the end and report nothing more.
    EXPECT_EQ(setup.Poll(), c.state);
    EXPECT_EQ(setup.ErrorStatus(), c.state == SetupRun::State::kFailed ? c.exitCode : 0u);
    // A failed run falls back to 0 percent instead of keeping its last progress.
    EXPECT_EQ(setup.ProgressPercent(), c.state == SetupRun::State::kSucceeded ? 100 : 0);
    EXPECT_EQ(logger.EventLines(), c.events) << c.exitCode;
    EXPECT_TRUE(logger.Malformed().empty());
  }
}

TEST(SetupRun, TheCheckedCopyRunsHiddenInTheRunFolderWithTheSwitches) {
  struct Case {
    std::wstring installPath;
    // When false, -noexperience is expected between /noicons and -nowelcome; when true it is left
    // out.
    bool joinPlan;
    std::vector<std::string> argv;
  };
  for (const Case& c : {
           Case{L"C:\\Program Files\\Velmor\\Ferncrest", true,
                {"/SILENT", "/VERYSILENT", "/SP-", "/noicons", "-nowelcome", "/DIR=C:\\Program Files\\Velmor\\Ferncrest"}},
           Case{L"D:\\My Games\\Velmor\\Ferncrest\\", false,
                {"/SILENT", "/VERYSILENT", "/SP-", "/noicons", "-noexperience", "-nowelcome",
                 "/DIR=D:\\My Games\\Velmor\\Ferncrest\\"}},
           Case{L"X:\\", true, {"/SILENT", "/VERYSILENT", "/SP-", "/noicons", "-nowelcome", "/DIR=X:\\"}},
           Case{L"C:\\游戏 目录\\Ferncrest", true,
                {"/SILENT", "/VERYSILENT", "/SP-", "/noicons", "-nowelcome", "/DIR=C:\\游戏 目录\\Ferncrest"}},
       }) {
    RunFolder run;
    RecordingLogger logger;
    const std::wstring log = run.scratch / L"log.txt";
    SetupPlan plan(log, 0, 0);
    SetupRun setup(logger, run.path, TestPublisher(), FakeClock);
    ASSERT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), c.installPath, c.joinPlan), SetupRun::State::kRunning);
    ASSERT_EQ(PollToEnd(setup), SetupRun::State::kSucceeded);
    const std::string copy = WideToUtf8(run.path + L"FerncrestSetup.exe");
    // Exactly one entry is expected, so the child ran once and received the very command line that
    // SetupRun reports.
    EXPECT_EQ(LogLines(log, "line"), std::vector<std::string>{WideToUtf8(setup.CommandLine())});
    // The run folder has a space in its name, so the program path has to be quoted and has to come
    // first.
    EXPECT_EQ(setup.CommandLine().find(L"\"" + run.path + L"FerncrestSetup.exe\" /SILENT "), 0u);
    // Both argument parsers read the same arguments.
    EXPECT_EQ(LogLines(log, "argv"), c.argv) << WideToUtf8(c.installPath);
    EXPECT_EQ(LogLines(log, "shell"), c.argv) << WideToUtf8(c.installPath);
    // The child logs its folder without the final backslash, so that character is cut from the
    // expected value.
    EXPECT_EQ(LogLines(log, "dir"), std::vector<std::string>{WideToUtf8(run.path.substr(0, run.path.size() - 1))});
    // SW_HIDE is 0, so the logged value is expected to be 1 0.
    EXPECT_EQ(LogLines(log, "show"), std::vector<std::string>{"1 " + std::to_string(SW_HIDE)});
  }
}

TEST(SetupRun, NothingStartsWhenTheCopyOrItsCheckFails) {
  struct Case {
    std::wstring package;
    std::wstring installPath;
    uint32_t error;
  };
  // Nothing is ever written here, so the package path built from it below names no file.
  ScratchDir other;
  // A quote in the install path could end the /DIR argument and add a switch of its own, here
  // /LOG. That path and the one with a line break must fail with ERROR_BAD_PATHNAME although the
  // package itself is good.
  for (const Case& c : {
           Case{FixturePath(L"fake_setup_unsigned.exe"), L"C:\\x", 0x800B0100u},  // no signature
           Case{FixturePath(L"fake_setup_tampered.exe"), L"C:\\x", 0x80096010u},  // bytes changed
           Case{FixturePath(L"fake_setup_other.exe"), L"C:\\x", 0x800B0004u},     // another publisher
           Case{other / L"no such setup.exe", L"C:\\x", ERROR_FILE_NOT_FOUND},
           Case{FixturePath(L"fake_setup.exe"), L"C:\\a\" /LOG=\"C:\\x", ERROR_BAD_PATHNAME},
           Case{FixturePath(L"fake_setup.exe"), L"C:\\a\nb", ERROR_BAD_PATHNAME},
       }) {
    RunFolder run;
    RecordingLogger logger;
    const std::wstring log = run.scratch / L"log.txt";
    SetupPlan plan(log, 0, 0);
    SetupRun setup(logger, run.path, TestPublisher(), FakeClock);
    EXPECT_EQ(setup.Start(c.package, c.installPath, true), SetupRun::State::kFailed) << c.error;
    EXPECT_EQ(setup.Poll(), SetupRun::State::kFailed);
    EXPECT_EQ(setup.ErrorStatus(), c.error);
    // The start event is logged even though no process was created, so a start event alone does
    // not prove that a setup ran.
    EXPECT_EQ(logger.EventLines(), (std::vector<std::string>{"vSoftInstallStart", "vSoftInstallError error_status=" +
                                                                                     std::to_string(c.error)}));
    // Gives a child started by mistake time to create its log, since a missing log is the proof
    // that nothing ran.
    Sleep(50);
    EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES) << "started anyway: " << c.error;
  }
}

TEST(SetupRun, ARunFolderThatIsMissingIsAFailure) {
  ScratchDir scratch;
  RecordingLogger logger;
  // The folder gone is never created inside the scratch folder. SetupRun has to report that and
  // not create it.
  SetupRun setup(logger, scratch / L"gone\\", TestPublisher(), FakeClock);
  EXPECT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), L"C:\\x", true), SetupRun::State::kFailed);
  EXPECT_EQ(setup.ErrorStatus(), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  SetupRun noFolder(logger, L"", TestPublisher(), FakeClock);
  EXPECT_EQ(noFolder.Start(FixturePath(L"fake_setup.exe"), L"C:\\x", true), SetupRun::State::kFailed);
}

TEST(SetupRun, AFileAlreadyInTheRunFolderIsNeitherOpenedNorStarted) {
  RunFolder run;
  RecordingLogger logger;
  // Takes the name the copy would normally get. The copy must then go to FerncrestSetup_1.exe, and
  // the existing file must keep its content.
  const std::wstring planted = run.path + L"FerncrestSetup.exe";
  ASSERT_TRUE(WriteWholeFile(planted, "planted"));
  SetupPlan plan(run.scratch / L"log.txt", 0, 0);
  SetupRun setup(logger, run.path, TestPublisher(), FakeClock);
  ASSERT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), L"C:\\x", true), SetupRun::State::kRunning);
  ASSERT_EQ(PollToEnd(setup), SetupRun::State::kSucceeded);
  EXPECT_EQ(ReadWholeFile(planted), "planted");
  EXPECT_EQ(setup.CommandLine().find(L"\"" + run.path + L"FerncrestSetup_1.exe\""), 0u);
}

TEST(SetupRun, ProgressFollowsTheClockAndReachesAHundredOnlyAtTheEnd) {
  RunFolder run;
  RecordingLogger logger;
  // The child sleeps for 1.5 seconds of real time, so it is still running while the loop below
  // moves only the fake clock.
  SetupPlan plan(run.scratch / L"log.txt", 0, 1500);
  // This is 4096 ticks before the wrap. The step of 5000, which takes the elapsed time from 1000
  // to 6000, is the one that crosses zero.
  fakeNow = 0xFFFFF000u;  // the clock wraps during the run
  SetupRun setup(logger, run.path, TestPublisher(), FakeClock);
  EXPECT_EQ(setup.ProgressPercent(), 0);
  ASSERT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), L"C:\\x", true), SetupRun::State::kRunning);
  struct Step {
    uint32_t advance;
    int percent;
  };
  // The steps add up. Elapsed times of 0, 999, 1000, 6000, 19000 and 79000 give 80, 80, 81, 86, 99
  // and 99, which is 80 plus one for each full 1000 ticks, held at 99 until the run ends.
  for (const Step& s : {Step{0, 80}, Step{999, 80}, Step{1, 81}, Step{5000, 86}, Step{13000, 99}, Step{60000, 99}}) {
    fakeNow += s.advance;
    EXPECT_EQ(setup.ProgressPercent(), s.percent) << s.advance;
  }
  EXPECT_EQ(setup.Poll(), SetupRun::State::kRunning);
  // A second start while it runs does nothing.
  EXPECT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), L"C:\\y", true), SetupRun::State::kRunning);
  // Had the second call restarted the run, the progress would be back at 80.
  EXPECT_EQ(setup.ProgressPercent(), 99);
  EXPECT_EQ(PollToEnd(setup), SetupRun::State::kSucceeded);
  EXPECT_EQ(setup.ProgressPercent(), 100);
  EXPECT_EQ(logger.EventLines(), std::vector<std::string>{"vSoftInstallStart"});
}

TEST(SetupRun, AFailedRunCanBeStartedAgain) {
  RunFolder run;
  RecordingLogger logger;
  SetupRun setup(logger, run.path, TestPublisher(), FakeClock);
  {
    SetupPlan plan(run.scratch / L"log.txt", 1, 0);
    ASSERT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), L"C:\\x", true), SetupRun::State::kRunning);
    ASSERT_EQ(PollToEnd(setup), SetupRun::State::kFailed);
  }
  SetupPlan plan(run.scratch / L"log.txt", 0, 0);
  ASSERT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), L"C:\\x", true), SetupRun::State::kRunning);
  // A new start clears the error of the run before it, which was 1.
  EXPECT_EQ(setup.ErrorStatus(), 0u);
  EXPECT_EQ(PollToEnd(setup), SetupRun::State::kSucceeded);
  EXPECT_EQ(logger.EventLines(), (std::vector<std::string>{"vSoftInstallStart", "vSoftInstallError error_status=1",
                                                           "vSoftInstallStart"}));
}

// Gives the process id of a child of this test with that file name, ignoring case, or 0 if there
// is none or the snapshot fails. Checking the parent leaves out programs of the same name started
// by others. If several match, the last one listed wins.
DWORD OwnChildNamed(const wchar_t* exeName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD pid = 0;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, exeName) == 0)
      pid = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return pid;
}

TEST(SetupRun, GoingAwayNeitherWaitsForNorEndsARunningSetup) {
  RunFolder run;
  RecordingLogger logger;
  HANDLE child = nullptr;
  {
    SetupPlan plan(run.scratch / L"log.txt", 0, 1500);
    SetupRun setup(logger, run.path, TestPublisher(), FakeClock);
    ASSERT_EQ(setup.Start(FixturePath(L"fake_setup.exe"), L"C:\\x", true), SetupRun::State::kRunning);
    const DWORD pid = OwnChildNamed(L"FerncrestSetup.exe");
    ASSERT_NE(pid, 0u);
    // The handle outlives the block below and keeps the process object alive, so the test can wait
    // on it after SetupRun is gone. SYNCHRONIZE is the only right that waiting needs.
    child = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(child, nullptr);
  }
  const DWORD gone = GetTickCount();
  // A timeout here means the child is still running after the destructor, so it was not ended.
  EXPECT_EQ(WaitForSingleObject(child, 1), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(child, kBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
  // The child sleeps for 1500 ms. If the destructor had waited for it, almost none of that time
  // would be left to measure here.
  EXPECT_GT(GetTickCount() - gone, 500u);  // it ran its course
  CloseHandle(child);
}

TEST(ManualInstall, StartsTheCheckedCopyShownAndWithoutSwitches) {
  RunFolder run;
  const std::wstring log = run.scratch / L"log.txt";
  SetupPlan plan(log, 0, 0);
  // Starts as a nonzero value, so the check below proves that a successful start writes 0.
  DWORD error = 1;
  ASSERT_TRUE(StartManualInstall(FixturePath(L"fake_setup.exe"), run.path, TestPublisher(), &error));
  EXPECT_EQ(error, 0u);
  // There is no run object to poll here, so the test waits until the child's first log line
  // appears.
  const DWORD begin = GetTickCount();
  while (LogLines(log, "line").empty() && GetTickCount() - begin < kBoundMs) Sleep(20);
  ASSERT_EQ(LogLines(log, "line").size(), 1u);
  EXPECT_TRUE(LogLines(log, "argv").empty());
  EXPECT_EQ(LogLines(log, "dir"), std::vector<std::string>{WideToUtf8(run.path.substr(0, run.path.size() - 1))});
  // SW_SHOWNORMAL is 1, so the value is expected to be 1 1, against 1 0 for the hidden run.
  EXPECT_EQ(LogLines(log, "show"), std::vector<std::string>{"1 " + std::to_string(SW_SHOWNORMAL)});
  // The copy was started, not the package.
  EXPECT_NE(LogLines(log, "line")[0].find(WideToUtf8(run.path + L"FerncrestSetup.exe")), std::string::npos);
}

TEST(ManualInstall, NothingStartsWhenTheCheckFails) {
  for (const wchar_t* fixture : {L"fake_setup_unsigned.exe", L"fake_setup_tampered.exe", L"fake_setup_other.exe"}) {
    RunFolder run;
    const std::wstring log = run.scratch / L"log.txt";
    SetupPlan plan(log, 0, 0);
    // Starts as 0, so a failure has to write a real error code to pass.
    DWORD error = 0;
    EXPECT_FALSE(StartManualInstall(FixturePath(fixture), run.path, TestPublisher(), &error));
    EXPECT_NE(error, 0u);
    Sleep(50);
    EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

}  // namespace
}  // namespace ferncrest
