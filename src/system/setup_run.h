// One run of the product's setup program for the progress page: start it
// silently from a checked copy, follow it, judge its end, report it.
//
// A failure of any step (the copy, its signature, the launch, reading the
// exit code, a non-zero exit code) is a failed installation, reported once
// as "vSoftInstallError" with "error_status" = that exit code, Win32 error or
// trust result. Every Start reports "vSoftInstallStart" first.
//
// When the object goes while the setup program still runs (the installer was
// cancelled or is closing), the program is left to finish on its own: it is
// hidden and needs no input, and killing an installer half-way leaves a
// half-installed product behind. Nothing here ever waits for it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/logger_server.h"
#include "util/authenticode.h"
#include "util/velmor_process.h"

namespace ferncrest {

class SetupRun {
 public:
  enum class State { kNotStarted, kRunning, kSucceeded, kFailed };
  using Clock = uint32_t (*)();  // milliseconds, may wrap

  // RUN_FOLDER: where the copy is made and the program runs (the run folder
  // by default); CLOCK: timeGetTime by default.
  explicit SetupRun(ILoggerServer& logger);
  SetupRun(ILoggerServer& logger, const std::wstring& runFolder, const PublisherPolicy& policy, Clock clock);
  ~SetupRun();
  SetupRun(const SetupRun&) = delete;
  SetupRun& operator=(const SetupRun&) = delete;

  // Copies PACKAGE into the run folder, checks the copy and starts it hidden
  // with the silent switches and /DIR=INSTALL_PATH ("-noexperience" when the
  // join plan was declined). kRunning, or kFailed (already reported). While a
  // run is under way it does nothing and gives kRunning; after an end it
  // starts a new run. Copying and checking take a moment (the package is
  // large); safe on any thread.
  State Start(const std::wstring& packagePath, const std::wstring& installPath, bool joinPlan);

  // One look at the running program (waits at most 1 ms): kRunning, or the
  // end it has reached, reported the first time it is seen.
  State Poll();

  // Start and Poll are called from one thread at a time; the readers below
  // may be called from any thread.
  State state() const { return state_.load(); }
  // 80 + seconds while running, 99 from 19 s on; 100 after success; 0 otherwise.
  int ProgressPercent() const;
  // The reported failure code (0 unless kFailed).
  uint32_t ErrorStatus() const { return error_.load(); }
  // The command line of the last launch (empty when none was built); read it
  // on the thread that calls Start.
  std::wstring CommandLine() const { return commandLine_; }

 private:
  State Fail(DWORD code);

  ILoggerServer& logger_;
  std::wstring runFolder_;
  PublisherPolicy policy_;
  Clock clock_;
  std::unique_ptr<CVelmorBasedProcess> process_;
  std::wstring commandLine_;
  std::atomic<State> state_{State::kNotStarted};
  std::atomic<uint32_t> startMs_{0};
  std::atomic<uint32_t> error_{0};
};

}  // namespace ferncrest
